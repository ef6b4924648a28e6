#!/usr/bin/env bash
# At a scale factor of 2 on a 1920 × 1080 screen the first window fits the
# screen: title, bars, status bar and scroll bars all on it. The window as
# it came up is kept as scale_e2e_window.png in the test folder.
. "$(dirname "$0")/lib.sh"
OUT=${E2E_OUT:-$PWD}

# A private X server of that size (lib.sh's is smaller).
fd_file=$E2E_TMP/display
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
XVFB_PID=$!
wait_for "$E2E_LIMIT" "Xvfb to start" test -s "$fd_file"
export DISPLAY=:$(cat "$fd_file")
export QT_SCALE_FACTOR=2

img make 400 300 "$E2E_TMP/photo.png"
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
shot "$E2E_TMP/screen.png"
img crop "$E2E_TMP/screen.png" 0 0 1920 1080 "$OUT/scale_e2e_window.png"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] || fail "the window starts off the screen at $X,$Y"
[ $((X + WIDTH)) -le 1920 ] && [ $((Y + HEIGHT)) -le 1080 ] ||
  fail "the window (${WIDTH}x$HEIGHT at $X,$Y) does not fit the 1920x1080 screen"
exit_by_menu "$win"
echo "scale_e2e: ok"
