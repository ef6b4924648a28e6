#!/usr/bin/env bash
# What a new user trips over, in the real window: the tool bar's undo after
# a search, Shift+drag and a right click inside a frame, the level dialog
# for the mosaic and the fill, Ctrl+Q while a big picture is saved, and the
# home page with no browser. Screenshots go to window_e2e_*.png in the test
# folder.
. "$(dirname "$0")/lib.sh"
OUT=${E2E_OUT:-$PWD}
start_x
# No desktop session: xdg-open takes the browser from $BROWSER.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

# --- The tool bar follows a search that ends in the background.
cp "$VELMORA_SOURCE_DIR/tests/data/detect-sample.png" "$E2E_TMP/sample.png"
start_app "$E2E_TMP/sample.png"
win=$(wait_window "sample.png - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
WX=$X WY=$Y
before=$(window_count)
open_menu alt+s
x key a
wait_windows_back "$before"
wait_window "sample.png * - Velmora" >/dev/null
shot "$E2E_TMP/searched.png"
img crop "$E2E_TMP/searched.png" "$WX" "$WY" 420 100 "$OUT/window_e2e_toolbar.png"
# One click on the tool bar's undo button (the fourth button) takes the
# frames back: the button was enabled without any key or click before it.
x mousemove $((WX + 72)) $((WY + 40)) click 1
wait_window "sample.png - Velmora" >/dev/null
exit_by_menu "$win"

echo "window_e2e: Frames" >&2
# --- Frames: Shift+drag moves one; a right click inside changes it.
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
drag() {  # drag X1 Y1 X2 Y2, in pixels of the photo
  x mousemove $((PX + $1)) $((PY + $2))
  x mousedown 1
  x mousemove $((PX + ($1 + $3) / 2)) $((PY + ($2 + $4) / 2))
  x mousemove $((PX + $3)) $((PY + $4))
  x mouseup 1
}
save_as() {  # save_as NAME: Save As through its dialog, until the title names it
  focus "$win"
  x key ctrl+s
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/$1"
  x key Return
  wait_window "$1 - Velmora" >/dev/null
}
drag 50 40 150 120
wait_window "photo.png * - Velmora" >/dev/null
# Inside the frame, with Shift: 100 right, 70 down.
x keydown shift
drag 100 80 200 150
x keyup shift
save_as moved.png
img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected-moved.png" 20 1 0:150:110:100:80
img same "$E2E_TMP/moved.png" "$E2E_TMP/expected-moved.png" || fail "Shift+drag did not move the frame as one piece"

# A right click well inside the frame (away from its edges) opens its menu;
# the first item there that can be chosen turns the rectangle into an ellipse.
x mousemove $((PX + 200)) $((PY + 150))
before=$(window_count)
x click 3
wait_more_windows "$before"
shot "$E2E_TMP/menu.png"
cp "$E2E_TMP/menu.png" "$OUT/window_e2e_frame_menu.png"
x key Down Return
wait_windows_back "$before"
wait_window "moved.png * - Velmora" >/dev/null
save_as ellipse.png
img compose "$E2E_TMP/photo.png" "$E2E_TMP/expected-ellipse.png" 20 1 1:150:110:100:80
img same "$E2E_TMP/ellipse.png" "$E2E_TMP/expected-ellipse.png" || fail "the frame menu did not act on the frame under the pointer"

echo "window_e2e: The level dialog" >&2
# --- The level dialog names the mosaic's level and previews its blocks.
# The 編集 menu from its top, wrapping upward: 4 = モザイク, 3 = 塗りつぶし.
edit_menu_up() {
  local before
  before=$(window_count)
  open_menu alt+e
  for _ in $(seq "$1"); do x key Up; done
  x key Return
  wait_windows_back "$before"
}
focus "$win"
edit_menu_up 4
x mousemove $((WX + 338)) $((WY + 73)) click 1   # 変更 on the dialog bar
dlg=$(wait_dialog_focus "$win")
[ "$(xdotool getwindowname "$dlg")" = "ぼかし度（モザイクの一辺）" ] ||
  fail "the level dialog for the mosaic is titled '$(xdotool getwindowname "$dlg")'"
import -window "$dlg" "$OUT/window_e2e_mosaic_level.png" 2>/dev/null || true
x key Escape
wait_windows_back 1
# With the fill the level does nothing, and the dialog says so.
focus "$win"
edit_menu_up 3
x mousemove $((WX + 338)) $((WY + 73)) click 1
dlg=$(wait_dialog_focus "$win")
[ "$(xdotool getwindowname "$dlg")" = "ぼかし度（塗りつぶしでは使いません）" ] ||
  fail "the level dialog for the fill is titled '$(xdotool getwindowname "$dlg")'"
import -window "$dlg" "$OUT/window_e2e_fill_level.png" 2>/dev/null || true
x key Escape
wait_windows_back 1
exit_status_after_no() {  # quits, answering いいえ to the question about the changes
  focus "$win"
  x key ctrl+q
  wait_dialog_focus "$win" >/dev/null
  x key n
  wait_exit
  [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
}
exit_status_after_no

echo "window_e2e: Ctrl+Q while" >&2
# --- Ctrl+Q while a picture is written: it quits once the file is done.
# The save is held at the test build's gate until Ctrl+Q has been pressed.
img photo 1600 1200 "$E2E_TMP/big.jpg"
GATE=$E2E_TMP/busy-gate
export VELMORA_TEST_BUSY_GATE=$GATE
start_app "$E2E_TMP/big.jpg"
win=$(wait_window "big.jpg - Velmora")
focus "$win"
: >"$GATE"
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/big.png"
x key Return
# The dialog goes as the save starts; the keys go to the window again.
wait_windows_back 1
focus "$win"
x key ctrl+q
[ "$(xdotool getwindowname "$win" 2>/dev/null)" = "big.jpg - Velmora" ] ||
  fail "the save ended before Ctrl+Q was pressed although it was held"
app_alive || fail "the program ended while its save was held"
rm -f "$GATE"
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Ctrl+Q during the save"
[ "$(img size "$E2E_TMP/big.png")" = "1600 1200" ] || fail "the picture saved before quitting is not whole"

echo "window_e2e: The home page" >&2
# --- The home page with xdg-open present and no browser: the address is shown.
# No desktop file names a browser (the machine's own are out of sight), so
# xdg-open goes by $BROWSER: a failing one stands for none at all.
mkdir -p "$E2E_TMP/share" "$E2E_TMP/xdg"
export XDG_DATA_DIRS=$E2E_TMP/share XDG_CONFIG_DIRS=$E2E_TMP/xdg
export BROWSER=false
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
open_menu alt+h
x key h
box=$(wait_dialog_focus "$win")
[ "$(xdotool getwindowname "$box")" = "Velmora" ] || fail "no message about the home page"
import -window "$box" "$OUT/window_e2e_home_page.png" 2>/dev/null || true
x key Return
wait_windows_back 1
exit_by_menu "$win"

echo "window_e2e: With a browser that takes" >&2
# With a browser that takes the address, nothing is said.
cat >"$E2E_TMP/browser" <<EOF
#!/bin/sh
echo "\$1" >"$E2E_TMP/opened"
EOF
chmod +x "$E2E_TMP/browser"
export BROWSER=$E2E_TMP/browser
start_app "$E2E_TMP/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
open_menu alt+h
x key h
wait_for "$E2E_LIMIT" "the browser to be given the address" test -s "$E2E_TMP/opened"
grep -q '?ver=1.1.0.1$' "$E2E_TMP/opened" || fail "the browser got $(cat "$E2E_TMP/opened")"
# Once the opener has ended, the program has heard how it went.
no_children() { ! pgrep -P "$APP_PID" >/dev/null; }
wait_for "$E2E_LIMIT" "xdg-open to end" no_children
focus "$win"
[ "$(window_count)" -le 1 ] || fail "a message came although the browser took the address"
exit_by_menu "$win"
echo "window_e2e: ok"
