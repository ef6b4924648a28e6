#!/usr/bin/env bash
# Qt's shared settings file, which its file dialog fills with the folders
# visited, is put back as it was when the program is ended by SIGTERM (log-out,
# shutdown), SIGHUP (a closed terminal) or a lost X server, as at a normal end;
# a run killed outright leaves that to the next start. The program's own
# settings file goes too.
. "$(dirname "$0")/lib.sh"

QTCONF=$XDG_CONFIG_HOME/QtProject.conf
BEFORE=$E2E_TMP/qt-before.conf
printf '[FileDialog]\nlastVisited=file:///somewhere/else\n' >"$BEFORE"

# Starts the program, lets the real Open dialog write its folders into Qt's
# file, and waits until it has.
start_and_visit_dialog() {
  start_app
  win=$(wait_window "無題 - Velmora")
  focus "$win"
  x key ctrl+o
  wait_dialog_focus "$win" >/dev/null
  x key Escape
  wait_windows_back 1
  wait_for "$E2E_LIMIT" "the file dialog to write Qt's settings" dialog_wrote
}
dialog_wrote() { [ -f "$QTCONF" ] && ! cmp -s "$QTCONF" "$BEFORE"; }

# check_put_back WHEN: Qt's file as before (absent when it was), nothing kept.
check_put_back() {
  if [ "$1" = absent ]; then
    [ ! -e "$QTCONF" ] || fail "$2: Qt's settings left behind: $(cat "$QTCONF")"
  else
    cmp -s "$QTCONF" "$BEFORE" || fail "$2: Qt's settings not put back: $(cat "$QTCONF" 2>&1)"
  fi
  [ ! -e "$QTCONF.velmora-kept" ] || fail "$2: the kept copy was left behind"
  [ ! -e "$SETTINGS" ] || fail "$2: the program's settings were left behind"
}

# Ended by a signal: the program dies of that signal, after putting it back.
start_x
for signal in TERM HUP; do
  for before in present absent; do
    if [ "$before" = present ]; then cp "$BEFORE" "$QTCONF"; else rm -f "$QTCONF"; fi
    start_and_visit_dialog
    kill -"$signal" "$APP_PID"
    wait_exit
    [ "$EXIT_STATUS" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $EXIT_STATUS"
    check_put_back "$before" "SIG$signal, file $before"
  done
done

# The X server goes away (a closed remote display): Qt ends the program.
cp "$BEFORE" "$QTCONF"
start_and_visit_dialog
kill "$XVFB_PID"
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=
wait_exit
check_put_back present "X server gone"

# Killed outright: nothing can run, so the next start puts it back before
# anything else, and ends as usual.
rm -f "$E2E_TMP/display"  # a new server tells its own number
start_x
cp "$BEFORE" "$QTCONF"
start_and_visit_dialog
kill -KILL "$APP_PID"
wait_exit
[ -e "$QTCONF.velmora-kept" ] || fail "no copy was kept while the program ran"
start_app
win=$(wait_window "無題 - Velmora")
cmp -s "$QTCONF" "$BEFORE" || fail "the next start did not put Qt's settings back: $(cat "$QTCONF")"
exit_by_menu "$win"
check_put_back present "the start after a kill"
echo "ending_e2e: ok"
