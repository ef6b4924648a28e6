#!/usr/bin/env bash
# A save that finds no memory for its picture ends with the program's
# message, not with the program: the window stays, the picture keeps its
# frame and its title (no file is written), and once memory can be had the
# same save goes through. The test build fails every picture block while
# the file named by VELMORA_TEST_NO_MEMORY_GATE exists, as memory running
# out does (an address-space limit cannot be used: the sanitizers reserve
# terabytes of it).
. "$(dirname "$0")/lib.sh"
start_x

img photo 1200 800 "$E2E_TMP/photo.jpg"
GATE=$E2E_TMP/no-memory
export VELMORA_TEST_NO_MEMORY_GATE=$GATE
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
x mousemove $((cx - 100)) $((cy - 80))
x mousedown 1
x mousemove $cx $cy
x mousemove $((cx + 100)) $((cy + 80))
x mouseup 1
win=$(wait_window "photo.jpg * - Velmora")

# The message box: focused, of the program, captioned with its name.
message_shown() {
  local id
  id=$(focused_window)
  [ -n "$id" ] && [ "$id" != "$win" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "Velmora" ]
}
# save_as PATH: Save As to PATH through its dialog.
save_as() {
  focus "$win"
  x key ctrl+shift+s
  local dialog
  dialog=$(wait_dialog_focus "$win")
  x key ctrl+a
  x type --delay 20 "$1"
  sleep 0.5  # the name box's completion settles
  x key Return
  # A Return the completion took leaves the dialog open: once more.
  sleep 1
  [ "$(focused_window)" = "$dialog" ] && x key Return
  return 0
}

: >"$GATE"
save_as "$E2E_TMP/saved.png"
wait_for "$E2E_LIMIT" "the out-of-memory message" message_shown
rm -f "$GATE"
x key Return
wait_for "$E2E_LIMIT" "the message to close" at_most_windows 1
app_alive || fail "the program ended"
[ -n "$(find_window "photo.jpg * - Velmora")" ] || fail "the title changed after the failed save"
[ ! -e "$E2E_TMP/saved.png" ] || fail "a file was written by the failed save"

# With memory again, the same save goes through.
save_as "$E2E_TMP/saved.png"
win=$(wait_window "saved.png - Velmora")
[ "$(img size "$E2E_TMP/saved.png")" = "1200 800" ] || fail "the saved file is not the picture"
exit_by_menu "$win"
echo "memory_e2e: ok"
