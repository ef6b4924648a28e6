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
# A 400 × 300 photo fits the window at 100 %: find it on screen once painted.
photo_shown() {
  shot "$E2E_TMP/start.png"
  read -r PX PY < <(img find "$E2E_TMP/start.png" "$E2E_TMP/photo.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the photo shown unchanged at 100 %" photo_shown

# X events reach the program in order, so a drag needs no pauses; what
# comes after it waits for what the drag changes.
drag() {  # drag X1 Y1 X2 Y2, in pixels of the photo
  x mousemove $((PX + $1)) $((PY + $2))
  x mousedown 1
  x mousemove $((PX + ($1 + $3) / 2)) $((PY + ($2 + $4) / 2))
  x mousemove $((PX + $3)) $((PY + $4))
  x mouseup 1
}
# Opens the Edit menu and walks up from its top item, which wraps to the
# bottom: 1 = fill colour, 2..5 = the hiding styles, 6 = blur outside,
# 7 = blur inside, 8 = delete all, 9 = ellipse mode.
edit_menu_up() {
  local before
  before=$(window_count)
  open_menu alt+e
  for _ in $(seq "$1"); do x key Up; done
  x key Return
  wait_windows_back "$before"
}

drag 50 40 150 120
wait_window "photo.png * - Velmora" >/dev/null
edit_menu_up 9          # ellipse mode
drag 200 100 330 230
edit_menu_up 6          # blur outside
x key ctrl+z
x key ctrl+y

# Save As from the File menu: the dialog proposes photo.png; type a new name
# once the dialog has the keyboard.
open_menu alt+f
x key Down Return
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/out.png"
x key Return
wait_window "out.png - Velmora" >/dev/null
[ -s "$E2E_TMP/out.png" ] || fail "nothing saved"
[ ! -e "$E2E_TMP/.png" ] || fail "a file named .png was written"

img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected.png" 20 0 \
  0:50:40:100:80 1:200:100:130:130 || fail "could not compose the expected picture"
img same "$E2E_TMP/out.png" "$E2E_TMP/expected.png" || fail "the saved file is not the composition of the two frames"
# The outside is really blurred and the inside really sharp.
img same "$E2E_TMP/out.png" "$E2E_TMP/photo.png" 60 50 80 60 || fail "inside the rectangle is not sharp"
img same "$E2E_TMP/out.png" "$E2E_TMP/photo.png" 0 0 40 30 2>/dev/null && fail "outside the frames is not blurred"

# With the pointer away from the view, the window at 100 % shows the saved pixels.
x mousemove 600 5
shows_saved() {
  shot "$E2E_TMP/after.png"
  img crop "$E2E_TMP/after.png" "$PX" "$PY" $W $H "$E2E_TMP/shown.png" &&
    img same "$E2E_TMP/shown.png" "$E2E_TMP/out.png" 2>/dev/null
}
wait_for "$E2E_LIMIT" "the window to show what was saved" shows_saved

# Ctrl+wheel over the view zooms it even while the zoom box has the focus
# (the box sits right of the "表示" label on the dialog bar).
x mousemove 70 72 click 1
x mousemove $((PX + 200)) $((PY + 150))
x keydown ctrl; x click 4; x keyup ctrl
zoomed() {
  shot "$E2E_TMP/zoomed.png"
  img crop "$E2E_TMP/zoomed.png" "$PX" "$PY" $W $H "$E2E_TMP/shown2.png" &&
    ! img same "$E2E_TMP/shown2.png" "$E2E_TMP/out.png" 2>/dev/null
}
wait_for "$E2E_LIMIT" "Ctrl+wheel over the view to zoom" zoomed

exit_by_menu "$win"
echo "edit_e2e: ok"
