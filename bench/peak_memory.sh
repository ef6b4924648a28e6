#!/usr/bin/env bash
# Peak memory of the real program while editing a 24-megapixel photo: open,
# draw a frame, blur the outside, Save As PNG, quit; against the peak of an
# empty window. Prints both peaks and the difference as a multiple of the
# picture's size at 32 bits a pixel.
#   bench/peak_memory.sh build-rel/velmora
# Needs Xvfb, xdotool, ImageMagick and GNU time (/usr/bin/time).
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_x
W=6000 H=4000
convert -size ${W}x${H} gradient:'#c0b090-#405060' -attenuate 0.3 +noise Uniform \
  -fill '#202020' -pointsize 60 -annotate +300+400 'A scanned page with text' "$E2E_TMP/photo.jpg"

peak_kb() {  # peak_kb LOG: the maximum resident set size GNU time wrote
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"
}
run_timed() {  # run_timed LOG ARGS...: the program under GNU time
  /usr/bin/time -v -o "$1" "$VELMORA" "${@:2}" >"$E2E_TMP/app.log" 2>&1 &
  APP_PID=$!
}
quit() {
  focus "$1"
  xdotool key alt+f; sleep 1
  xdotool key x
  wait "$APP_PID" || true
  APP_PID=
}

run_timed "$E2E_TMP/empty.txt"
quit "$(wait_window "無題 - Velmora")"

run_timed "$E2E_TMP/edit.txt" "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
xdotool mousemove $((cx - 100)) $((cy - 80)); sleep 0.3
xdotool mousedown 1; sleep 0.3
xdotool mousemove $((cx)) $((cy)); sleep 0.3
xdotool mousemove $((cx + 100)) $((cy + 80)); sleep 0.3
xdotool mouseup 1
wait_window "photo.jpg * - Velmora" >/dev/null
xdotool key alt+e; sleep 1
xdotool key Up Return          # the last item: blur outside
sleep 2
xdotool key alt+f; sleep 1
xdotool key Down Return
focus "$(wait_window "Save As")"; sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 "$E2E_TMP/out.png"
xdotool key Return
started=$(date +%s.%N)
win=$(wait_window "out.png - Velmora")
echo "save: $(echo "$(date +%s.%N) - $started" | bc) s (until the title changed)"
quit "$win"

empty=$(peak_kb "$E2E_TMP/empty.txt") edit=$(peak_kb "$E2E_TMP/edit.txt")
picture_kb=$((W * H * 4 / 1024))
echo "peak empty window: $empty kB; peak editing: $edit kB"
echo "above the empty window: $((edit - empty)) kB = $(echo "scale=2; ($edit - $empty) / $picture_kb" | bc) x the picture's 32-bit size"
