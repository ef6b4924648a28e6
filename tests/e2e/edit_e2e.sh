#!/usr/bin/env bash
# The whole job in a real window: open a photo, drag two frames (the second
# in ellipse mode), blur the outside, undo, redo, save as PNG. The saved file
# is the document's own composition of those frames, the title loses its
# " *", and the window at 100 % shows exactly what was saved.
. "$(dirname "$0")/lib.sh"
start_x

W=400 H=300
img make $W $H "$E2E_TMP/photo.png"
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
sleep 0.5
shot "$E2E_TMP/start.png"
# A 400 × 300 photo fits the window at 100 %: find it on screen.
read -r PX PY < <(img find "$E2E_TMP/start.png" "$E2E_TMP/photo.png") || fail "the photo is not shown unchanged at 100 %"

drag() {  # drag X1 Y1 X2 Y2, in pixels of the photo
  xdotool mousemove $((PX + $1)) $((PY + $2)); sleep 0.2
  xdotool mousedown 1; sleep 0.2
  xdotool mousemove $((PX + ($1 + $3) / 2)) $((PY + ($2 + $4) / 2)); sleep 0.2
  xdotool mousemove $((PX + $3)) $((PY + $4)); sleep 0.2
  xdotool mouseup 1; sleep 0.4
}
# Opens the Edit menu and walks up from its top item, which wraps to the
# bottom: 1 = blur outside, 2 = blur inside, 3 = delete all, 4 = ellipse mode.
edit_menu_up() {
  xdotool key alt+e; sleep 1
  for _ in $(seq "$1"); do xdotool key Up; sleep 0.1; done
  xdotool key Return; sleep 0.4
}

drag 50 40 150 120
wait_window "photo.png * - Velmora" >/dev/null
edit_menu_up 4          # ellipse mode
drag 200 100 330 230
edit_menu_up 1          # blur outside
xdotool key ctrl+z; sleep 0.4
xdotool key ctrl+y; sleep 0.4

# Save As from the File menu: the dialog proposes photo.png; type a new name.
xdotool key alt+f; sleep 1
xdotool key Down Return
# Typing starts only once the dialog is there: on a busy machine it takes
# longer than any fixed pause.
focus "$(wait_window "Save As")"; sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 "$E2E_TMP/out.png"
xdotool key Return
wait_window "out.png - Velmora" >/dev/null
[ -s "$E2E_TMP/out.png" ] || fail "nothing saved"

img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected.png" 20 0 \
  0:50:40:100:80 1:200:100:130:130 || fail "could not compose the expected picture"
img same "$E2E_TMP/out.png" "$E2E_TMP/expected.png" || fail "the saved file is not the composition of the two frames"
# The outside is really blurred and the inside really sharp.
img same "$E2E_TMP/out.png" "$E2E_TMP/photo.png" 60 50 80 60 || fail "inside the rectangle is not sharp"
img same "$E2E_TMP/out.png" "$E2E_TMP/photo.png" 0 0 40 30 2>/dev/null && fail "outside the frames is not blurred"

# With the pointer away from the view, the window at 100 % shows the saved pixels.
xdotool mousemove 600 5; sleep 0.6
shot "$E2E_TMP/after.png"
img crop "$E2E_TMP/after.png" "$PX" "$PY" $W $H "$E2E_TMP/shown.png"
img same "$E2E_TMP/shown.png" "$E2E_TMP/out.png" || fail "the window does not show what was saved"

# Ctrl+wheel over the view zooms it even while the zoom box has the focus
# (the box sits right of the "表示" label on the dialog bar).
xdotool mousemove 70 72 click 1; sleep 0.3
xdotool mousemove $((PX + 200)) $((PY + 150)); sleep 0.3
xdotool keydown ctrl; xdotool click 4; xdotool keyup ctrl; sleep 0.6
shot "$E2E_TMP/zoomed.png"
img crop "$E2E_TMP/zoomed.png" "$PX" "$PY" $W $H "$E2E_TMP/shown2.png"
img same "$E2E_TMP/shown2.png" "$E2E_TMP/out.png" 2>/dev/null && fail "Ctrl+wheel over the view did not zoom"

shot "$E2E_TMP/before-exit.png"
exit_by_menu "$win"
echo "edit_e2e: ok"
