#!/usr/bin/env bash
# How long the real window stands still when the blur level changes on a
# 24-megapixel photo: the program, run in a private X server with
# VELMORA_LOG_TIMING set, logs the time from the level dialog's OK to the
# end of the repaint that shows the new level, and to the paint that shows
# the exact picture (the whole blurred copy, made behind the first paint).
# A frame covers most of the view; the level is changed a few times with the
# picture fitted to the window and at 100 %, each time once the last change
# has settled.
#
# usage: bench/level_change_window.sh build-rel/velmora build-rel/tests/velmora_imgtool
. "$(dirname "$0")/../tests/e2e/lib.sh"
export VELMORA_LOG_TIMING=1
start_x

img photo 6000 4000 "$E2E_TMP/photo.jpg"
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
ZOOM_BOX_X=70 ZOOM_BOX_Y=72

# The program's processor time, in clock ticks.
app_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
# Settled: no work of the program (the whole blurred copy made behind the
# first paint, above all) for a tenth of a second.
idle() {
  local a b
  a=$(app_ticks)
  sleep 0.1
  b=$(app_ticks)
  [ "$a" = "$b" ]
}
settled() { wait_for "$E2E_LIMIT" "the program to settle" idle; }

# A frame over most of the view.
x mousemove $((X + 150)) $((Y + 180))
x mousedown 1
x mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
x mousemove $((X + WIDTH - 150)) $((Y + HEIGHT - 120))
x mouseup 1
settled

# change_level LEVEL: opens the level dialog from its button next to the
# zoom box, types LEVEL into its number box, then OK.
change_level() {
  focus "$win"
  x mousemove $ZOOM_BOX_X $ZOOM_BOX_Y click 1
  x key Tab Tab Tab space
  wait_window "ぼかし度" >/dev/null
  local dialog
  dialog=$(wait_dialog_focus "$win")
  # The number box under the slider.
  x mousemove --window "$dialog" 31 271 click 1
  x key ctrl+a
  x type --delay 5 "$1"
  x key Return
  wait_for "$E2E_LIMIT" "the dialog to close" at_most_windows 1
  focus "$win"
  settled
}

for zoom in fit 100; do
  if [ "$zoom" = 100 ]; then
    x key ctrl+0
    settled
  fi
  for level in 80 5 20 40 12 80; do
    before=$(grep -c "shown in" "$E2E_TMP/app.log" || true)
    change_level "$level"
    after=$(grep -c "shown in" "$E2E_TMP/app.log" || true)
    line=$(grep "shown in" "$E2E_TMP/app.log" | tail -n 1 || true)
    exact=$(grep "level $level exact in" "$E2E_TMP/app.log" | tail -n 1 | sed 's/^velmora: level [0-9]* //' || true)
    if [ "$after" -gt "$before" ]; then echo "zoom $zoom: $line; ${exact:-exact not logged}"; else echo "zoom $zoom: level $level not taken"; fi
  done
done
