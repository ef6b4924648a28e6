#!/usr/bin/env bash
# The hiding styles in a real window: each style, chosen from the Edit menu
# or from its tool bar button, inside and outside a rectangle and an
# ellipse, shows at 100 % exactly the document's own composition, saves it
# (PNG, JPEG, BMP) and copies it (clipboard picture and its file); undo and
# redo walk back through the choices with their zoom and scroll; the fill
# colour comes from Qt's colour dialog; the style carries over to the next
# picture opened.
. "$(dirname "$0")/lib.sh"
command -v xclip >/dev/null || fail "xclip is missing"
start_x

W=400 H=300
img make $W $H "$E2E_TMP/photo.png"
img make 320 240 "$E2E_TMP/second.png"
FRAMES="0:40:30:110:80 1:200:90:141:161"
start_app "$E2E_TMP/photo.png"
# Each running program copies into a file named with its process id.
COPY_FILE="$XDG_RUNTIME_DIR/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.$APP_PID.tmp.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
photo_shown() {
  shot "$E2E_TMP/start.png"
  read -r PX PY < <(img find "$E2E_TMP/start.png" "$E2E_TMP/photo.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the photo shown unchanged at 100 %" photo_shown

drag() {  # drag X1 Y1 X2 Y2, in pixels of the photo
  x mousemove $((PX + $1)) $((PY + $2))
  x mousedown 1
  x mousemove $((PX + ($1 + $3) / 2)) $((PY + ($2 + $4) / 2))
  x mousemove $((PX + $3)) $((PY + $4))
  x mouseup 1
}
# The Edit menu's N-th item from the bottom: 6 = blur outside, 7 = inside,
# 9 = ellipse mode.
edit_menu_up() {
  local before
  before=$(window_count)
  open_menu alt+e
  for _ in $(seq "$1"); do x key Up; done
  x key Return
  wait_windows_back "$before"
}
# A style from the Edit menu by its mnemonic.
edit_menu_key() {
  local before
  before=$(window_count)
  open_menu alt+e
  x key "$1"
  wait_windows_back "$before"
}

drag 40 30 150 110
wait_window "photo.png * - Velmora" >/dev/null
edit_menu_up 9  # ellipse mode
drag 200 90 341 251

# The style buttons, found on screen by the inside of their pictures.
shot "$E2E_TMP/bar.png"
for i in 0 1 2 3; do
  img crop "$VELMORA_SOURCE_DIR/resources/icons/styles.png" $((16 * i + 2)) 2 12 11 "$E2E_TMP/button$i.png"
  read -r bx by < <(img find "$E2E_TMP/bar.png" "$E2E_TMP/button$i.png") || fail "style button $i not on screen"
  BX[$i]=$((bx + 6)) BY[$i]=$((by + 5))
done
KEYS=(b m f s)

# shows FILE: the window at 100 % shows exactly FILE where the photo is.
shows() {
  shot "$E2E_TMP/screen.png"
  img crop "$E2E_TMP/screen.png" "$PX" "$PY" $W $H "$E2E_TMP/shown.png" &&
    img same "$E2E_TMP/shown.png" "$1" 2>/dev/null
}

n=0
# style, chosen by (menu or bar), side (1 inside, 0 outside), saved as
while read -r style via inside ext; do
  n=$((n + 1))
  focus "$win"
  if [ "$inside" = 1 ]; then edit_menu_up 7; else edit_menu_up 6; fi
  if [ "$via" = menu ]; then
    edit_menu_key "${KEYS[$style]}"
  else
    x mousemove "${BX[$style]}" "${BY[$style]}" click 1
  fi
  x mousemove 600 5
  # shellcheck disable=SC2086
  img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected$n.png" 20 "$inside" style="$style" $FRAMES ||
    fail "could not compose the expected picture"
  wait_for "$E2E_LIMIT" "style $style ($via, inside $inside) to show" shows "$E2E_TMP/expected$n.png"

  x key ctrl+s
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/out$n.$ext"
  x key Return
  wait_window "out$n.$ext - Velmora" >/dev/null
  focus "$win"
  if [ "$ext" = jpg ]; then
    # The same JPEG as the composition written by the same writer.
    # shellcheck disable=SC2086
    img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected$n.jpg" 20 "$inside" style="$style" $FRAMES
    img same "$E2E_TMP/out$n.$ext" "$E2E_TMP/expected$n.jpg" || fail "out$n.$ext is not the composition"
  else
    img same "$E2E_TMP/out$n.$ext" "$E2E_TMP/expected$n.png" || fail "out$n.$ext is not the composition"
  fi

  rm -f "$COPY_FILE"
  x key ctrl+c
  copied() { img size "$COPY_FILE" >/dev/null 2>&1; }
  wait_for "$E2E_LIMIT" "the copy's file" copied
  img same "$COPY_FILE" "$E2E_TMP/expected$n.png" || fail "the copy's file is not the composition"
  timeout 5 xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip$n.png" || fail "no picture on the clipboard"
  img same "$E2E_TMP/clip$n.png" "$E2E_TMP/expected$n.png" || fail "the clipboard's picture is not the composition"
done <<'EOF'
0 menu 1 png
1 bar 0 jpg
2 menu 0 bmp
3 bar 1 png
0 bar 0 bmp
1 menu 1 png
2 bar 1 jpg
3 menu 0 bmp
EOF

# Zoomed in, the mosaic; back at 100 %, undo brings back the last entry
# (the fill from the surroundings, outside, at 100 %), redo the mosaic with
# its zoom.
x key ctrl+equal
x mousemove "${BX[1]}" "${BY[1]}" click 1
x mousemove 600 5
x key ctrl+0
img compose "$E2E_TMP/photo.png" "$E2E_TMP/mosaic.png" 20 0 style=1 $FRAMES
wait_for "$E2E_LIMIT" "the mosaic at 100 %" shows "$E2E_TMP/mosaic.png"
x key ctrl+z
wait_for "$E2E_LIMIT" "undo to bring back the fill from the surroundings" shows "$E2E_TMP/expected8.png"
x key ctrl+y
not_at_100() {
  shot "$E2E_TMP/screen.png"
  ! img find "$E2E_TMP/screen.png" "$E2E_TMP/mosaic.png" >/dev/null 2>&1 &&
    ! img find "$E2E_TMP/screen.png" "$E2E_TMP/expected8.png" >/dev/null 2>&1
}
wait_for "$E2E_LIMIT" "redo to bring back the zoom of its entry" not_at_100
x key ctrl+0
wait_for "$E2E_LIMIT" "redo to bring back the mosaic" shows "$E2E_TMP/mosaic.png"

# The fill colour through Qt's own dialog. The solid fill (black) at 100 %;
# then zoomed in and scrolled, a colour typed into the dialog's HTML field:
# the view, the saved file and the copy carry it; undo brings black back at
# 100 %, redo the colour with the zoom and scroll it was chosen at.
x mousemove "${BX[2]}" "${BY[2]}" click 1
x mousemove 600 5
img compose "$E2E_TMP/photo.png" "$E2E_TMP/black.png" 20 0 style=2 $FRAMES
wait_for "$E2E_LIMIT" "the solid fill in black" shows "$E2E_TMP/black.png"
x key ctrl+equal ctrl+equal ctrl+equal
x mousemove $((PX + W / 2)) $((PY + H / 2))
for _ in 1 2 3; do x click 5; done
x mousemove 600 5
# shot_part FILE: the screen where the photo shows at 100 %.
shot_part() {
  shot "$E2E_TMP/screen.png"
  img crop "$E2E_TMP/screen.png" "$PX" "$PY" $W $H "$1"
}
steady_black() {
  shot_part "$E2E_TMP/zoomed-black.png"
  shot_part "$E2E_TMP/zoomed-again.png"
  img same "$E2E_TMP/zoomed-black.png" "$E2E_TMP/zoomed-again.png" 2>/dev/null
}
wait_for "$E2E_LIMIT" "the zoomed view to settle" steady_black
before=$(window_count)
open_menu alt+e
x key l
dialog=$(wait_dialog_focus "$win")
[ "$(xdotool getwindowname "$dialog")" = "塗りつぶしの色" ] || fail "the colour dialog has another title"
x key alt+h ctrl+a
x type --delay 20 "#3080c0"
x key Return
wait_windows_back "$before"
focus "$win"
# The zoomed view in the new colour, once it no longer changes.
zoomed_coloured() {
  shot_part "$E2E_TMP/zoomed-colour.png"
  ! img same "$E2E_TMP/zoomed-colour.png" "$E2E_TMP/zoomed-black.png" 2>/dev/null &&
    shot_part "$E2E_TMP/zoomed-again.png" &&
    img same "$E2E_TMP/zoomed-colour.png" "$E2E_TMP/zoomed-again.png" 2>/dev/null
}
wait_for "$E2E_LIMIT" "the zoomed view in the chosen colour" zoomed_coloured
x key ctrl+0
img compose "$E2E_TMP/photo.png" "$E2E_TMP/coloured.png" 20 0 style=2 color=3080c0 $FRAMES
wait_for "$E2E_LIMIT" "the solid fill in the chosen colour" shows "$E2E_TMP/coloured.png"
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/coloured-out.png"
x key Return
wait_window "coloured-out.png - Velmora" >/dev/null
focus "$win"
img same "$E2E_TMP/coloured-out.png" "$E2E_TMP/coloured.png" || fail "the saved file is not in the chosen colour"
rm -f "$COPY_FILE"
x key ctrl+c
wait_for "$E2E_LIMIT" "the copy's file" copied
timeout 5 xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip-colour.png" || fail "no picture on the clipboard"
img same "$E2E_TMP/clip-colour.png" "$E2E_TMP/coloured.png" || fail "the clipboard's picture is not in the chosen colour"
x key ctrl+z
wait_for "$E2E_LIMIT" "undo to bring back black" shows "$E2E_TMP/black.png"
x key ctrl+y
zoomed_back() {
  shot_part "$E2E_TMP/redone.png"
  img same "$E2E_TMP/redone.png" "$E2E_TMP/zoomed-colour.png" 2>/dev/null
}
wait_for "$E2E_LIMIT" "redo to bring back the colour at its zoom and scroll" zoomed_back
x key ctrl+0
wait_for "$E2E_LIMIT" "the chosen colour at 100 %" shows "$E2E_TMP/coloured.png"
# The mosaic again, for the next picture.
edit_menu_key m
wait_for "$E2E_LIMIT" "the mosaic again" shows "$E2E_TMP/mosaic.png"

# The next picture opened gets the style (and side) last chosen. (Saved
# first, so that opening asks nothing.)
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/last.png"
x key Return
wait_window "last.png - Velmora" >/dev/null
focus "$win"
x key ctrl+o
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/second.png"
x key Return
win=$(wait_window "second.png - Velmora")
focus "$win"
img compose "$E2E_TMP/second.png" "$E2E_TMP/second-hidden.png" 20 0 style=1
W=320 H=240
found_second() {
  shot "$E2E_TMP/start2.png"
  read -r PX PY < <(img find "$E2E_TMP/start2.png" "$E2E_TMP/second-hidden.png" 2>/dev/null)
}
# Outside no frame, the whole picture is hidden: the mosaic, carried over.
wait_for "$E2E_LIMIT" "the second picture hidden in the mosaic" found_second
drag 60 50 200 170
x mousemove 600 5
img compose "$E2E_TMP/second.png" "$E2E_TMP/second-framed.png" 20 0 style=1 1:60:50:140:120
wait_for "$E2E_LIMIT" "the second picture's frame in the mosaic" shows "$E2E_TMP/second-framed.png"

# Back to the picture as opened, so that leaving asks nothing.
x key ctrl+z
wait_window "second.png - Velmora" >/dev/null
exit_by_menu "$win"
echo "hide_e2e: ok"
