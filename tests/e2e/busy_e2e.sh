#!/usr/bin/env bash
# While Save As writes a 24-megapixel photo, the document stays as it was:
# a window made larger meanwhile shows the photo (not memory nobody drew)
# once the save is done, without the pointer coming near it; a picture
# dropped from another program is refused (the drag source hears so), and
# the saved name stays with the photo. After the save a drop works again.
# Each save is held open by the test build's gate (VELMORA_TEST_BUSY_GATE:
# while that file exists, long steps wait before they start), so what
# happens "during the save" does not depend on how fast the machine is.
. "$(dirname "$0")/lib.sh"
DRAGSOURCE=${VELMORA_DRAGSOURCE:?the drag source program (velmora_dragsource) is not named}
start_x

PHOTO_W=1800 PHOTO_H=1200
MID_X=$((PHOTO_W / 2 - 200)) MID_Y=$((PHOTO_H / 2 - 150))
img photo $PHOTO_W $PHOTO_H "$E2E_TMP/photo.jpg"
img crop "$E2E_TMP/photo.jpg" $MID_X $MID_Y 400 300 "$E2E_TMP/middle.png"
img make 120 90 "$E2E_TMP/other.png"
GATE=$E2E_TMP/busy-gate
export VELMORA_TEST_BUSY_GATE=$GATE
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")

"$DRAGSOURCE" "drag source" 1110 60 "$E2E_TMP/other.png" >"$E2E_TMP/drops.txt" 2>"$E2E_TMP/dragsource.log" &
SRC_PID=$!
trap 'kill "$SRC_PID" 2>/dev/null || true; e2e_cleanup' EXIT
src=$(wait_window "drag source")
eval "$(xdotool getwindowgeometry --shell "$src")"
SRC_X=$((X + 80)) SRC_Y=$((Y + 60))

focus "$win"
# The pointer waits where neither window is: what the view shows after the
# save must not depend on the pointer passing over it.
PARK_X=1270 PARK_Y=890
x mousemove $PARK_X $PARK_Y
x key ctrl+0
middle_shown() {
  shot "$E2E_TMP/idle.ppm"
  read -r PX PY < <(img find "$E2E_TMP/idle.ppm" "$E2E_TMP/middle.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the middle of the photo shown at 100 %" middle_shown
eval "$(xdotool getwindowgeometry --shell "$win")"
WIN_X=$X WIN_Y=$Y OLD_W=$WIDTH OLD_H=$HEIGHT
strip_at() { import -window root -crop 300x16+$((WIN_X + 2))+$((WIN_Y + $1 - 19)) "$2" 2>/dev/null; }
strip_at "$OLD_H" "$E2E_TMP/idle-strip.ppm"

# save_as NAME: starts Save As under NAME, held at the gate, and returns
# once the status bar shows that it writes (its strip is kept in
# busy-strip.ppm). open_gate lets it go on.
save_as() {
  : >"$GATE"
  focus "$win"
  x key ctrl+s
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/$1"
  x key Return
  local end=$((SECONDS + E2E_LIMIT))
  until strip_at "$STRIP_H" "$E2E_TMP/busy-strip.ppm" && ! alike "$E2E_TMP/busy-strip.ppm" "$E2E_TMP/idle-strip.ppm"; do
    [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "$1 - Velmora" ] && fail "no status text while saving $1"
    [ "$SECONDS" -lt "$end" ] || fail "no status text while saving $1"
  done
}
open_gate() { rm -f "$GATE"; }
# still_busy WHAT: the status text still shows: the save held at its gate
# is still running after WHAT.
still_busy() {
  strip_at "$STRIP_H" "$E2E_TMP/strip.ppm"
  alike "$E2E_TMP/strip.ppm" "$E2E_TMP/busy-strip.ppm" ||
    fail "the status text went away before $1 although the save was held"
}

# 1. A resize during the save.
STRIP_H=$OLD_H
save_as saved.png
NEW_W=$((OLD_W + 150)) NEW_H=$((OLD_H + 120))
x windowsize "$win" $NEW_W $NEW_H
# The window's layout follows at once (the status bar moves down) while
# the save still runs.
moved() { strip_at $NEW_H "$E2E_TMP/strip.ppm" && alike "$E2E_TMP/strip.ppm" "$E2E_TMP/busy-strip.ppm"; }
end=$((SECONDS + E2E_LIMIT))
until moved; do
  strip_at $NEW_H "$E2E_TMP/strip.ppm"
  alike "$E2E_TMP/strip.ppm" "$E2E_TMP/idle-strip.ppm" &&
    fail "the status text went away before the resize was handled although the save was held"
  [ "$SECONDS" -lt "$end" ] || fail "the window never showed its new size"
done
STRIP_H=$NEW_H
open_gate
wait_window "saved.png - Velmora" >/dev/null
img same "$E2E_TMP/saved.png" "$E2E_TMP/photo.jpg" || fail "the saved file is not the photo"
# A part of the view that only the larger window shows, right of where the
# view ended before, must show the saved picture at 100 % there.
SX=$((WIN_X + OLD_W + 10)) SY=$PY
IX=$((MID_X + SX - PX)) IY=$((MID_Y + SY - PY))
img crop "$E2E_TMP/saved.png" $IX $IY 100 150 "$E2E_TMP/newpart.png"
new_part_shown() {
  shot "$E2E_TMP/after-resize.ppm"
  [ "$(img find "$E2E_TMP/after-resize.ppm" "$E2E_TMP/newpart.png" 2>/dev/null)" = "$SX $SY" ]
}
wait_for "$E2E_LIMIT" "the enlarged view to show the saved picture" new_part_shown
after_idle() { strip_at $NEW_H "$E2E_TMP/strip.ppm" && alike "$E2E_TMP/strip.ppm" "$E2E_TMP/idle-strip.ppm"; }
wait_for "$E2E_LIMIT" "the status bar back to its idle text" after_idle

# drag_to_view: drags the source's file onto the middle of the view and
# waits for the source to hear the answer, which goes into ANSWER.
drags=0
drag_to_view() {
  local cx=$((WIN_X + NEW_W / 2)) cy=$((WIN_Y + NEW_H / 2))
  x mousemove $SRC_X $SRC_Y
  x mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    x mousemove $((SRC_X + (cx - SRC_X) * step / 8)) $((SRC_Y + (cy - SRC_Y) * step / 8))
    sleep 0.1
  done
  x mouseup 1
  drags=$((drags + 1))
  wait_for "$E2E_LIMIT" "the drag source to hear how its drop went" \
    test "$(grep -c . "$E2E_TMP/drops.txt")" -ge $drags
  ANSWER=$(sed -n "${drags}p" "$E2E_TMP/drops.txt")
}

# 2. A drop during the save.
save_as during-drop.png
drag_to_view
still_busy "the drop was answered"
[ "$ANSWER" = ignored ] || fail "a drop during the save was taken ($ANSWER)"
open_gate
x mousemove $PARK_X $PARK_Y
wait_window "during-drop.png - Velmora" >/dev/null
img same "$E2E_TMP/during-drop.png" "$E2E_TMP/photo.jpg" || fail "the file saved during the drop is not the photo"
wait_for "$E2E_LIMIT" "the status bar back to its idle text" after_idle
shown_now() { shot "$E2E_TMP/after-drop.ppm"; img find "$E2E_TMP/after-drop.ppm" "$E2E_TMP/middle.png" >/dev/null 2>&1; }
wait_for "$E2E_LIMIT" "the photo still shown after the refused drop" shown_now
[ "$(xdotool getwindowname "$win")" = "during-drop.png - Velmora" ] || fail "the title changed after the save"

# 3. The same drag once the save is done is taken: the refusal above was
# the busy step's, not the drag's.
drag_to_view
[ "$ANSWER" = copy ] || fail "a drop after the save was not taken ($ANSWER)"
wait_window "無題 * - Velmora" >/dev/null
echo "busy_e2e: ok"
