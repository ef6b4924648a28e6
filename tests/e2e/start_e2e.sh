#!/usr/bin/env bash
# The program starts in a real X server as "無題 - Velmora", ends through its
# File menu with status 0, and handles its settings file as told.
. "$(dirname "$0")/lib.sh"
start_x

# No settings beforehand: none afterwards.
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
[ ! -e "$SETTINGS" ] || fail "settings file left behind: $(cat "$SETTINGS")"
[ ! -e "$(dirname "$SETTINGS")" ] || fail "maker folder left behind"

# Kept settings survive untouched.
mkdir -p "$(dirname "$SETTINGS")"
printf '[Settings]\nDeleteSettingsOnExit=0\nBackGround_R=300\n' >"$SETTINGS"
cp "$SETTINGS" "$E2E_TMP/before.conf"
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
cmp -s "$SETTINGS" "$E2E_TMP/before.conf" || fail "settings changed: $(cat "$SETTINGS")"

# A named pipe or a socket in the settings file's place is ignored like a
# damaged file: the program starts with its defaults and leaves it there.
rm -f "$SETTINGS"
mkfifo "$SETTINGS"
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
[ -p "$SETTINGS" ] || fail "the pipe in the settings file's place was not left as it was"
rm -f "$SETTINGS"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$SETTINGS"
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
[ -S "$SETTINGS" ] || fail "the socket in the settings file's place was not left as it was"
rm -rf "$(dirname "$SETTINGS")"

# What Qt's file dialog remembers goes with the program's own settings: none
# is left when there was none, and one that was there stays as it was.
QTCONF=$XDG_CONFIG_HOME/QtProject.conf
open_and_cancel() {
  start_app
  win=$(wait_window "無題 - Velmora")
  focus "$win"
  x key ctrl+o
  wait_dialog_focus "$win" >/dev/null
  x key Escape
  wait_windows_back 1
  exit_by_menu "$win"
}
open_and_cancel
[ ! -e "$QTCONF" ] || fail "Qt's dialog settings left behind: $(cat "$QTCONF")"
printf '[FileDialog]\nlastVisited=file:///somewhere\n' >"$QTCONF"
cp "$QTCONF" "$E2E_TMP/qt-before.conf"
open_and_cancel
cmp -s "$QTCONF" "$E2E_TMP/qt-before.conf" || fail "Qt's dialog settings changed: $(cat "$QTCONF")"

# A picture whose name is not valid UTF-8, named on the command line as
# bytes: it opens, its title shows U+FFFD where the name cannot be shown.
ODD=$E2E_TMP/$(printf 'caf\351.png')
img make 40 30 "$E2E_TMP/plain.png"
cp "$E2E_TMP/plain.png" "$ODD"
start_app "$ODD"
win=$(wait_window "caf�.png - Velmora")
exit_by_menu "$win"
echo "start_e2e: ok"
