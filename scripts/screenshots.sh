#!/usr/bin/env bash
# Makes the README's screenshots from the real program in a private Xvfb
# (no display of your own needed):
#   window.png      the window with two frames, everything outside blurred
#   blur-level.png  the blur level dialog, opened with the "変更" button
#   frame-menu.png  the frame context menu, a right click on a frame's edge
# The picture is drawn here with ImageMagick: a made-up street, a house with
# a name plate and a car with a number plate.
#
# Usage: scripts/screenshots.sh [OUTDIR [VELMORA IMGTOOL]]
#   OUTDIR defaults to docs/screenshots. Without the two programs, the test
#   build (build-test, configured as ./test.sh does) provides them.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mkdir -p "${1:-$ROOT/docs/screenshots}" && cd "${1:-$ROOT/docs/screenshots}" && pwd)
VELMORA=${2:-} IMGTOOL=${3:-}
if [ -z "$VELMORA" ]; then
  cd "$ROOT"
  . scripts/setup.sh
  velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}" "${VELMORA_TEST_PKGS[@]}"
  velmora_build build-test Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
  VELMORA=$ROOT/build-test/velmora IMGTOOL=$ROOT/build-test/tests/velmora_imgtool
fi

TMP=$(mktemp -d /tmp/velmora-shots.XXXXXX)
XVFB_PID= APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() { echo "screenshots: FAIL: $*" >&2; [ -f "$TMP/app.log" ] && tail -n 20 "$TMP/app.log" >&2; exit 1; }

export HOME=$TMP/home XDG_CONFIG_HOME=$TMP/home/.config XDG_RUNTIME_DIR=$TMP/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0
# Screenshots from a leak-checking build would end in a leak report only.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

Xvfb -displayfd 3 -screen 0 1024x720x24 -nolisten tcp 3>"$TMP/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.1; done
[ -s "$TMP/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$TMP/display")

# The picture, 560 × 360.
font=$(fc-match -f '%{file}' ':lang=ja:style=Bold' 2>/dev/null || true)
[ -n "$font" ] || fail "no Japanese font (scripts/setup.sh installs one)"
convert -size 560x360 gradient:'#9cc8f0-#eaf4fb' \
  -fill '#7d8a96' -draw 'rectangle 0,250 560,360' \
  -fill '#c9b79c' -draw 'rectangle 30,70 250,250' -fill '#8a6f52' -draw 'polygon 20,70 140,20 260,70' \
  -fill '#5b7fa6' -draw 'rectangle 55,105 105,150' -draw 'rectangle 175,105 225,150' \
  -fill '#6b4a32' -draw 'rectangle 118,175 162,250' \
  -fill '#f4efe3' -stroke '#333333' -strokewidth 2 -draw 'rectangle 170,185 240,215' -stroke none \
  -font "$font" -fill '#222222' -pointsize 13 -annotate +176+205 '山田' \
  -fill '#d23c2c' -draw 'roundrectangle 300,190 520,270 18,18' \
  -fill '#f08a70' -draw 'roundrectangle 335,160 470,200 14,14' \
  -fill '#bfe3f5' -draw 'rectangle 350,168 400,195' -draw 'rectangle 410,168 458,195' \
  -fill '#222222' -draw 'circle 345,272 345,298' -draw 'circle 475,272 475,298' \
  -fill '#888888' -draw 'circle 345,272 345,284' -draw 'circle 475,272 475,284' \
  -fill '#ffffff' -stroke '#2a6b2a' -strokewidth 2 -draw 'rectangle 370,222 450,254' -stroke none \
  -fill '#2a6b2a' -pointsize 11 -annotate +378+236 '品川 500' -pointsize 15 -annotate +376+252 'さ 12-34' \
  -fill '#f6d84a' -draw 'circle 520,40 520,64' \
  -fill '#3f4a56' -draw 'rectangle 290,28 440,112' -fill '#f2f2f2' -draw 'rectangle 296,34 434,106' \
  -fill '#c0392b' -pointsize 26 -annotate +306+68 'CAFÉ' -fill '#1d6fa5' -pointsize 18 -annotate +306+96 '営業中 8:00-18:00' \
  -fill '#3f4a56' -draw 'rectangle 360,112 370,160' \
  -fill '#ffffff' -draw 'rectangle 0,318 40,324' -draw 'rectangle 80,318 120,324' -draw 'rectangle 160,318 200,324' \
  -draw 'rectangle 240,318 280,324' -draw 'rectangle 540,318 560,324' \
  -fill '#2f7d32' -draw 'circle 520,180 520,140' -draw 'circle 545,205 545,175' -fill '#5d4037' -draw 'rectangle 512,215 526,250' \
  "$TMP/street.png"

# A start the X server refused at the moment of connecting ("could not
# connect to display", seen on busy machines) is tried again, a few times.
for tries in 0 1 2 3; do
  "$VELMORA" "$TMP/street.png" >"$TMP/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 300); do
    kill -0 "$APP_PID" 2>/dev/null || break
    [ -n "$(xdotool search --pid "$APP_PID" 2>/dev/null | head -n 1)" ] && break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && break
  grep -q "could not connect to display" "$TMP/app.log" || break
  wait "$APP_PID" 2>/dev/null || true
  echo "note: the X server refused the program's connection; starting it again" >&2
done

# wait_window TITLE: prints the id of the visible window with this title.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for '$1'"
    sleep 0.1
  done
  fail "no window titled '$1'"
}
# until_true WHAT COMMAND...: retries COMMAND for up to 30 s.
until_true() {
  local what=$1; shift
  for _ in $(seq 150); do "$@" && return 0; sleep 0.2; done
  fail "$what"
}
shot_root() { import -window root "$1"; }

win=$(wait_window 'street\.png - Velmora')
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
# The picture fits at 100 %: find it on the screen.
found() { shot_root "$TMP/screen.png" && "$IMGTOOL" find "$TMP/screen.png" "$TMP/street.png" >"$TMP/where"; }
until_true "the picture is not shown unchanged" found
read -r PX PY <"$TMP/where"

drag() {  # drag X1 Y1 X2 Y2, in pixels of the picture
  xdotool mousemove $((PX + $1)) $((PY + $2)); sleep 0.2
  xdotool mousedown 1; sleep 0.2
  xdotool mousemove $((PX + ($1 + $3) / 2)) $((PY + ($2 + $4) / 2)); sleep 0.2
  xdotool mousemove $((PX + $3)) $((PY + $4)); sleep 0.2
  xdotool mouseup 1; sleep 0.4
}
# edit_menu_up N: the Edit menu's N-th item from the bottom (6 = blur
# outside, 9 = ellipse mode).
edit_menu_up() {
  xdotool key alt+e
  until_true "the Edit menu did not open" popup_open
  sleep 0.3
  for _ in $(seq "$1"); do xdotool key Up; sleep 0.1; done
  xdotool key Return
  until_true "the Edit menu did not close" popup_closed
}
# A menu is a window of its own next to the main window.
popup_open() { [ "$(xdotool search --onlyvisible --class velmora 2>/dev/null | wc -l)" -ge 2 ]; }
popup_closed() { ! popup_open; }
changed() { shot_root "$TMP/screen.png" && ! "$IMGTOOL" find "$TMP/screen.png" "$TMP/street.png" >/dev/null; }

drag 18 12 262 258                 # the house
wait_window 'street\.png \* - Velmora' >/dev/null
edit_menu_up 9                     # ellipse mode
drag 282 140 540 312               # the car
edit_menu_up 6                     # blur outside
until_true "the outside did not blur" changed
# The pointer over the picture shows the frames' outlines.
xdotool mousemove $((PX + 280)) $((PY + 330)); sleep 0.6
import -window "$win" "$OUT/window.png"

# The "変更" button is the last control of the bar above the view: find the
# view's top edge above the picture, then the rightmost control on the bar.
convert "$TMP/screen.png" -crop "1x$PY+$((PX - 4))+0" -depth 8 txt:- >"$TMP/column.txt"
view_top=$(awk -F'[ ,:]+' 'NR > 1 { y = $2; c = $0; sub(/.*#/, "", c); c = substr(c, 1, 6); if (c != "DBD7D5") top = y + 1 } END { print top }' "$TMP/column.txt")
[ -n "$view_top" ] || fail "the view's top edge was not found"
bar_y=$((view_top - 14))
read -r WX WW < <(xdotool getwindowgeometry --shell "$win" | awk -F= '$1 == "X" { x = $2 } $1 == "WIDTH" { w = $2 } END { print x, w }')
convert "$TMP/screen.png" -crop "${WW}x1+$WX+$bar_y" -depth 8 txt:- >"$TMP/row.txt"
button_right=$(awk -F'[ ,:]+' 'NR == 2 { } NR > 1 { c = $0; sub(/.*#/, "", c); c = substr(c, 1, 6); col[$1] = c; n = $1 }
  END { bg = col[n - 2]; for (x = n - 2; x > 0; x--) if (col[x] != bg) { print x; exit } }' "$TMP/row.txt")
[ -n "$button_right" ] || fail "the 変更 button was not found"
xdotool mousemove $((WX + button_right - 12)) "$bar_y" click 1
dlg=$(wait_window 'ぼかし度')
sleep 0.8
import -window "$dlg" "$OUT/blur-level.png"
xdotool key Escape
until_true "the blur level dialog did not close" sh -c "! xdotool search --onlyvisible --name '^ぼかし度\$' >/dev/null 2>&1"

# A right click on the house frame's left edge.
xdotool mousemove $((PX + 18)) $((PY + 130)); sleep 0.3
xdotool click 3; sleep 1
read -r WY WH < <(xdotool getwindowgeometry --shell "$win" | awk -F= '$1 == "Y" { y = $2 } $1 == "HEIGHT" { h = $2 } END { print y, h }')
until_true "the frame menu did not open" popup_open
sleep 0.3
shot_root "$TMP/menu.png"
convert "$TMP/menu.png" -crop "${WW}x${WH}+$WX+$WY" +repage "$OUT/frame-menu.png"
xdotool key Escape
echo "screenshots: window.png blur-level.png frame-menu.png in $OUT"
