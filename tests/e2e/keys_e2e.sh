#!/usr/bin/env bash
# Keys and the clipboard in a real X server: the switches answer without a
# window; with a file on the command line the keys work without a click;
# Ctrl+C offers a PNG, Ctrl+V takes another program's picture; a clipboard
# owner that has stopped answering does not freeze the window; the save
# question speaks Japanese.
. "$(dirname "$0")/lib.sh"

out=$("$VELMORA" --help) || fail "--help ended with $?"
case $out in *velmora*) ;; *) fail "--help printed '$out'" ;; esac
[ "$("$VELMORA" --version)" = "1.1.0.1" ] || fail "--version"

start_x
command -v xclip >/dev/null || fail "xclip is missing"
XCLIP_PID=
stop_xclip() {
  [ -n "$XCLIP_PID" ] || return 0
  kill -CONT "$XCLIP_PID" 2>/dev/null || true
  kill "$XCLIP_PID" 2>/dev/null || true
  XCLIP_PID=
}
trap 'stop_xclip; e2e_cleanup' EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# within MS TITLE: the main window shows TITLE within MS milliseconds of the
# call (the program answers input), else fails with the time taken.
within() {
  local limit=$1 title=$2 start name
  start=$(now_ms)
  while :; do
    name=$(xdotool getwindowname "$win" 2>/dev/null || true)
    [ "$name" = "$title" ] && break
    [ $(($(now_ms) - start)) -gt 10000 ] && fail "'$title' did not show (still '$name')"
    sleep 0.05
  done
  local took=$(($(now_ms) - start))
  echo "'$title' after $took ms"
  [ "$took" -le "$limit" ] || fail "'$title' took $took ms"
}
# wait_targets TYPE: the clipboard offers TYPE, within 10 s.
wait_targets() {
  for _ in $(seq 100); do
    timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  fail "the clipboard does not offer $1"
}

img make 300 200 "$E2E_TMP/photo.png"
img make 120 90 "$E2E_TMP/other.png"
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"

# No click: the keys reach the view at once.
xdotool key ctrl+c
wait_targets image/png
timeout 5 xclip -selection clipboard -t image/png -o >"$E2E_TMP/copied.png"
img same "$E2E_TMP/copied.png" "$E2E_TMP/photo.png" || fail "Ctrl+C did not copy the picture"

xclip -quiet -selection clipboard -t image/png -i "$E2E_TMP/other.png" >/dev/null 2>&1 &
XCLIP_PID=$!
wait_targets image/png
sleep 0.5   # the program hears of the new owner
xdotool key ctrl+v
wait_window "無題 * - Velmora" >/dev/null

# Saved under the proposed name (its title, in the folder of the last file
# opened), so that the next edit shows in the title.
xdotool key ctrl+s
for _ in $(seq 100); do
  active=$(xdotool getactivewindow 2>/dev/null || true)
  [ -n "$active" ] && [ "$active" != "$win" ] && break
  sleep 0.1
done
sleep 0.5
xdotool key Return
wait_window "無題.png - Velmora" >/dev/null
[ -s "$E2E_TMP/無題.png" ] || fail "not saved as 無題.png beside photo.png"

# The clipboard's owner stops answering; the program must not wait for it.
kill -STOP "$XCLIP_PID"
eval "$(xdotool getwindowgeometry --shell "$win")"
CX=$((X + WIDTH / 2)) CY=$((Y + HEIGHT / 2))
xdotool mousemove $((CX - 30)) $((CY - 20)); sleep 0.2
xdotool mousedown 1; sleep 0.2
xdotool mousemove $((CX + 10)) $((CY + 5)); sleep 0.2
xdotool mousemove $((CX + 30)) $((CY + 20)); sleep 0.2
xdotool mouseup 1
within 2000 "無題.png * - Velmora"
xdotool key ctrl+z
within 2000 "無題.png - Velmora"
xdotool key ctrl+y
within 2000 "無題.png * - Velmora"
stop_xclip

# Ctrl+Q asks about the change, in Japanese; Escape cancels, "n" is いいえ.
xdotool key ctrl+q
box=$(wait_window "Velmora")
sleep 0.5
shot "$E2E_TMP/question.png"
[ -n "${E2E_SHOTS:-}" ] && cp "$E2E_TMP/question.png" "$E2E_SHOTS/save-question.png"
xdotool key Escape
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 || break; sleep 0.1; done
kill -0 "$APP_PID" || fail "Escape ended the program"
focus "$win"
xdotool key ctrl+q
wait_window "Velmora" >/dev/null
sleep 0.3
xdotool key n
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "keys_e2e: ok"
