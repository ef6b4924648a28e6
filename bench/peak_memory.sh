#!/usr/bin/env bash
# Peak memory of the real program while editing a 24-megapixel photo: open,
# draw a frame, blur the outside, Save As (PNG unless told), quit; against
# the peak of an empty window. Prints both peaks and the difference as a
# multiple of the picture's size at 32 bits a pixel.
#   bench/peak_memory.sh build-rel/velmora [png|jpg|bmp]
# Needs Xvfb, xdotool and ImageMagick.
FORMAT=${2:-png}
set -- "$1"
. "$(dirname "$0")/../tests/e2e/lib.sh"
start_x
W=6000 H=4000
convert -size ${W}x${H} gradient:'#c0b090-#405060' -attenuate 0.3 +noise Uniform \
  -fill '#202020' -pointsize 60 -annotate +300+400 'A scanned page with text' "$E2E_TMP/photo.jpg"

edit_session() {  # edit_session [photo]: prints the program's peak in KiB
  start_app "$@"
  if [ $# -eq 0 ]; then
    win=$(wait_window "無題 - Velmora")
  else
    win=$(wait_window "photo.jpg - Velmora")
    focus "$win"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
    x mousemove $((cx - 100)) $((cy - 80))
    x mousedown 1
    x mousemove $((cx)) $((cy))
    x mousemove $((cx + 100)) $((cy + 80))
    x mouseup 1
    wait_window "photo.jpg * - Velmora" >/dev/null
    open_menu alt+e
    x key Up Return  # the last item: blur outside
    focus "$win"
    x key ctrl+shift+s
    wait_dialog_focus "$win" >/dev/null
    x key ctrl+a
    x type --delay 20 "$E2E_TMP/out.$FORMAT"
    local started
    started=$(date +%s.%N)
    x key Return
    win=$(wait_window "out.$FORMAT - Velmora")
    echo "save: $(echo "$(date +%s.%N) - $started" | bc) s (until the title changed)" >&2
  fi
  app_peak_kib
  exit_by_menu "$win"
}

empty=$(edit_session)
edit=$(edit_session "$E2E_TMP/photo.jpg")
picture_kb=$((W * H * 4 / 1024))
echo "saved as $FORMAT: peak empty window: $empty kB; peak editing: $edit kB"
echo "above the empty window: $((edit - empty)) kB = $(echo "scale=2; ($edit - $empty) / $picture_kb" | bc) x the picture's 32-bit size"
