#!/usr/bin/env bash
# A picture named on the command line opens in a real window under its name;
# a missing one is reported and the program ends.
. "$(dirname "$0")/lib.sh"
start_x

img make 320 200 "$E2E_TMP/photo.jpg"
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
exit_by_menu "$win"

# The same picture through the Open dialog (Ctrl+O): type its path, press
# Enter, once the dialog has the keyboard.
start_app
win=$(wait_window "無題 - Velmora")
focus "$win"
x key ctrl+o
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/photo.jpg"
x key Return
win=$(wait_window "photo.jpg - Velmora")
exit_by_menu "$win"

# A missing file: its message box (caption "Velmora"), then the program ends.
start_app "$E2E_TMP/missing.jpg"
box=$(wait_window "Velmora")
focus "$box"
x key Return
wait_exit
[ "$EXIT_STATUS" != 0 ] || fail "a failed start should end with a non-zero status"
[ -z "$(find_window Velmora)" ] || fail "a window is still there"
echo "open_e2e: ok"
