#!/usr/bin/env bash
# Save As PNG of a photo in a real window. While the save runs, the status
# bar says what is going on, the window repaints the part that another
# window uncovers, and the title keeps the old name; the new name shows only
# once the file is whole, and the file holds the photo exactly. The save is
# held open by the test build's gate (VELMORA_TEST_BUSY_GATE) until the test
# has seen what it needs, however fast the machine writes.
. "$(dirname "$0")/lib.sh"
start_x

img photo 1800 1200 "$E2E_TMP/photo.jpg"
img crop "$E2E_TMP/photo.jpg" 700 450 400 300 "$E2E_TMP/middle.png"
GATE=$E2E_TMP/busy-gate
export VELMORA_TEST_BUSY_GATE=$GATE
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
focus "$win"
# Keep the pointer off the tool bar: its buttons put their tips in the
# status bar.
x mousemove 1270 890
# At 100 % the view shows the middle of the photo pixel for pixel.
x key ctrl+0
middle_shown() {
  shot "$E2E_TMP/idle.ppm"
  read -r PX PY < <(img find "$E2E_TMP/idle.ppm" "$E2E_TMP/middle.png" 2>/dev/null)
}
wait_for "$E2E_LIMIT" "the middle of the photo shown at 100 %" middle_shown
eval "$(xdotool getwindowgeometry --shell "$win")"
# The left part of the status bar, grabbed alone: quick enough to catch the
# status text of a short save.
strip() { import -window root -crop 300x16+$((X + 2))+$((Y + HEIGHT - 19)) "$1" 2>/dev/null; }
strip "$E2E_TMP/idle-strip.ppm"
status_idle() { img same "$1" "$E2E_TMP/idle.ppm" $((X + 2)) $((Y + HEIGHT - 19)) 300 16 2>/dev/null; }
middle_as_idle() { img same "$1" "$E2E_TMP/idle.ppm" "$PX" "$PY" 400 300 2>/dev/null; }

# Another program's window over the middle of the shown part.
xmessage -geometry 200x150+$((PX + 100))+$((PY + 80)) -bg magenta -fg magenta cover \
  >/dev/null 2>&1 &
COVER_PID=$!
trap 'kill "$COVER_PID" 2>/dev/null || true; e2e_cleanup' EXIT
covered() { shot "$E2E_TMP/covered.ppm"; ! middle_as_idle "$E2E_TMP/covered.ppm"; }
wait_for "$E2E_LIMIT" "the other window over the photo" covered

focus "$win"
: >"$GATE"
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/saved.png"
x key Return

# A new title must come with the file, never before it.
saved_title() {
  [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "saved.png - Velmora" ] || return 1
  [ -e "$E2E_TMP/saved.png" ] || fail "the title changed before the file was written"
}
# Once the status text shows, the save is under way: the other window goes,
# and a screenshot that still has the status text must show that part of
# the photo again.
end=$((SECONDS + E2E_LIMIT))
until strip "$E2E_TMP/strip.ppm" && ! alike "$E2E_TMP/strip.ppm" "$E2E_TMP/idle-strip.ppm"; do
  saved_title && fail "no status text while saving"
  [ "$SECONDS" -lt "$end" ] || fail "no status text while saving, nor an end of the save"
done
kill "$COVER_PID"
shots=0
until shot "$E2E_TMP/busy.ppm" && middle_as_idle "$E2E_TMP/busy.ppm"; do
  shots=$((shots + 1))
  status_idle "$E2E_TMP/busy.ppm" &&
    fail "the status text went away before the uncovered part was drawn again ($shots screenshots)"
  [ "$SECONDS" -lt "$end" ] || fail "the uncovered part was never drawn again"
done
status_idle "$E2E_TMP/busy.ppm" &&
  fail "the uncovered part was drawn again only after the save ($shots screenshots before)"
[ "$(xdotool getwindowname "$win" 2>/dev/null)" = "photo.jpg - Velmora" ] ||
  fail "the title changed while the save was held"
rm -f "$GATE"
wait_for "$E2E_LIMIT" "the title with the new name" saved_title
# The busy window, kept beside the test's output for whoever looks.
img crop "$E2E_TMP/busy.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" "${E2E_SHOT:-$PWD/save_e2e_busy.png}" ||
  fail "could not keep the screenshot"

after_save() { shot "$E2E_TMP/after.ppm"; status_idle "$E2E_TMP/after.ppm"; }
wait_for "$E2E_LIMIT" "the status bar back to its idle text" after_save
img same "$E2E_TMP/saved.png" "$E2E_TMP/photo.jpg" || fail "the saved file is not the photo"
exit_by_menu "$win"
echo "save_e2e: ok"
