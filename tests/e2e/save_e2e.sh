#!/usr/bin/env bash
# Save As PNG of a 24-megapixel photo in a real window. While the save runs,
# the status bar says what is going on, the window repaints the part that
# another window uncovers, and the title keeps the old name; the new name
# shows only once the file is whole, and the file holds the photo exactly.
. "$(dirname "$0")/lib.sh"
start_x

# Noise and text on every part: seconds of compressing even on two cores.
img photo 6000 4000 "$E2E_TMP/photo.jpg"
img crop "$E2E_TMP/photo.jpg" 2800 1850 400 300 "$E2E_TMP/middle.png"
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
status_strip=($((X + 2)) $((Y + HEIGHT - 19)) 300 16)   # left part of the status bar
status_idle() { img same "$1" "$E2E_TMP/idle.ppm" "${status_strip[@]}" 2>/dev/null; }
middle_as_idle() { img same "$1" "$E2E_TMP/idle.ppm" "$PX" "$PY" 400 300 2>/dev/null; }

# Another program's window over the middle of the shown part.
xmessage -geometry 200x150+$((PX + 100))+$((PY + 80)) -bg magenta -fg magenta cover \
  >/dev/null 2>&1 &
COVER_PID=$!
trap 'kill "$COVER_PID" 2>/dev/null || true; e2e_cleanup' EXIT
covered() { shot "$E2E_TMP/covered.ppm"; ! middle_as_idle "$E2E_TMP/covered.ppm"; }
wait_for "$E2E_LIMIT" "the other window over the photo" covered

focus "$win"
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/saved.png"
x key Return

# Until the title changes: once the status text shows (the save is under
# way), the other window goes; a screenshot that still has the status text
# must then show that part again. A new title must come with the file.
busy_seen= repainted= shots=0
end=$((SECONDS + E2E_LIMIT))
while :; do
  [ "$SECONDS" -lt "$end" ] || fail "the save did not end"
  app_alive || fail "the program ended during the save"
  if [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "saved.png - Velmora" ]; then
    [ -e "$E2E_TMP/saved.png" ] || fail "the title changed before the file was written"
    break
  fi
  shot "$E2E_TMP/during.ppm"
  shots=$((shots + 1))
  status_idle "$E2E_TMP/during.ppm" && continue
  if [ -z "$busy_seen" ]; then
    busy_seen=1
    kill "$COVER_PID"
  elif [ -z "$repainted" ] && middle_as_idle "$E2E_TMP/during.ppm"; then
    repainted=1
    cp "$E2E_TMP/during.ppm" "$E2E_TMP/busy.ppm"
  fi
done
[ -n "$busy_seen" ] || fail "no status text while saving"
[ -n "$repainted" ] ||
  fail "the uncovered part was not drawn again while the status text showed ($shots screenshots while saving)"
# The busy window, kept beside the test's output for whoever looks.
img crop "$E2E_TMP/busy.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" "${E2E_SHOT:-$PWD/save_e2e_busy.png}" ||
  fail "could not keep the screenshot"

after_save() { shot "$E2E_TMP/after.ppm"; status_idle "$E2E_TMP/after.ppm"; }
wait_for "$E2E_LIMIT" "the status bar back to its idle text" after_save
img same "$E2E_TMP/saved.png" "$E2E_TMP/photo.jpg" || fail "the saved file is not the photo"
exit_by_menu "$win"
echo "save_e2e: ok ($shots screenshots while saving)"
