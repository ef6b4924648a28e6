#!/usr/bin/env bash
# Editing keys at awkward moments, through the real event path: Delete and
# Ctrl+Z pressed in the middle of drawing a frame change nothing (the frame
# being drawn stays, no older frame is reshaped), and Delete in the zoom box
# edits the box's text instead of deleting the topmost frame.
. "$(dirname "$0")/lib.sh"
start_x

W=400 H=300
img make $W $H "$E2E_TMP/photo.png"
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
photo_shown() {
  shot "$E2E_TMP/start.png"
  read -r PX PY < <(img find "$E2E_TMP/start.png" "$E2E_TMP/photo.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the photo shown unchanged at 100 %" photo_shown
eval "$(xdotool getwindowgeometry --shell "$win")"

title() { xdotool getwindowname "$win" 2>/dev/null || true; }
# save_as NAME: Save As under NAME; returns once the title names it.
save_as() {
  x key ctrl+s
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/$1"
  x key Return
  wait_window "$1 - Velmora" >/dev/null
}
img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected.png" 20 1 0:50:40:100:80 0:200:100:130:130 ||
  fail "could not compose the expected picture"

# A first frame, then a second one drawn with Delete and Ctrl+Z pressed
# half-way.
x mousemove $((PX + 50)) $((PY + 40))
x mousedown 1
x mousemove $((PX + 150)) $((PY + 120))
x mouseup 1
wait_window "photo.png * - Velmora" >/dev/null
x mousemove $((PX + 200)) $((PY + 100))
x mousedown 1
x mousemove $((PX + 260)) $((PY + 160))
x key Delete
x key ctrl+z
x mousemove $((PX + 300)) $((PY + 200))
x mousemove $((PX + 330)) $((PY + 230))
x mouseup 1
save_as during-drag.png
img same "$E2E_TMP/during-drag.png" "$E2E_TMP/expected.png" ||
  fail "keys pressed during the drag changed the frames"
# With the pointer off the view, the window at 100 % shows that picture.
x mousemove $((X + W + 200)) $((Y + 72))
at_100() { shot "$E2E_TMP/shown.png"; img find "$E2E_TMP/shown.png" "$E2E_TMP/expected.png" >/dev/null 2>&1; }
wait_for "$E2E_LIMIT" "the window to show the saved picture at 100 %" at_100

# Delete in the zoom box (right of the "表示" label): with the text "250",
# Backspace, Home and Delete leave "5". The picture's frames stay, and so
# does the title (nothing was edited). Ctrl+S then still reaches its
# command from the box, after the keys before it.
x mousemove $((X + 70)) $((Y + 72)) click 1
x key ctrl+a
x type --delay 20 250
x key BackSpace Home Delete
save_as after-zoom-keys.png
img same "$E2E_TMP/after-zoom-keys.png" "$E2E_TMP/expected.png" ||
  fail "Delete in the zoom box deleted a frame"
# The box took the keys: at 5 % the picture no longer shows at 100 %.
wait_for "$E2E_LIMIT" "the typed zoom to apply" eval '! at_100'
exit_by_menu "$win"
echo "editkeys_e2e: ok"
