#!/usr/bin/env bash
# Peak memory of the real program over a full editing run on a photo, against
# the peak of an empty window: open, draw a frame, blur the outside, change
# the level three times, take each of the four hiding styles in turn
# (waiting for each to be made), hide the inside again (so that what is
# saved is mostly the photo itself, whose file is as large as a photo's
# is), save as PNG, save as JPEG, Copy, quit.
# Prints the peak after each step and the peak above the empty window as a
# multiple of the picture's size at 32 bits a pixel, per picture size.
#   bench/peak_memory.sh build-rel/velmora build-rel/tests/velmora_imgtool [MEGAPIXELS...]
# (default 24 and 100 megapixels, 3:2 and 1:1). Needs Xvfb, xdotool and bc.
# With PEAK_RUN=surroundings the run is another: a frame, the fill from the
# surroundings, two more frames drawn (each made anew over the copy shown),
# save as PNG, Copy. Where xclip is installed, another program then pastes
# the copy as PNG and as BMP (timed, and in the peak).
# PEAK_KIND chooses the picture: camera (the default: a photo made as a
# camera makes one, fine texture and sensor noise, a colour profile and an
# EXIF orientation, JPEG quality 92), screenshot (flat windows and text, a
# PNG) or page (a photographed page of text, JPEG quality 95).
# A 100-megapixel picture's steps take a while on a busy machine.
E2E_LIMIT=${E2E_LIMIT:-300}
. "$(dirname "$0")/../tests/e2e/lib.sh"
shift 2 2>/dev/null
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(24 100)
start_x

# The program's processor time, in clock ticks; settled: no work for a
# fifth of a second (a hidden copy made in the background, above all).
app_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }
idle() {
  local a b
  a=$(app_ticks)
  sleep 0.2
  b=$(app_ticks)
  [ "$a" = "$b" ]
}
settled() { wait_for "$E2E_LIMIT" "the program to settle" idle; }
step() {  # step NAME: settles, then logs the peak so far
  settled
  echo "  $(printf '%-22s' "$1") peak $(app_peak_kib) kB, now $(app_rss_kib) kB" >&2
}

ZOOM_BOX_X=70 ZOOM_BOX_Y=72
change_level() {  # change_level LEVEL: through the level dialog's number box
  focus "$win"
  x mousemove $ZOOM_BOX_X $ZOOM_BOX_Y click 1
  x key Tab Tab Tab space
  wait_window "ぼかし度" >/dev/null
  local dialog
  dialog=$(wait_dialog_focus "$win")
  x mousemove --window "$dialog" 31 271 click 1
  x key ctrl+a
  x type --delay 5 "$1"
  x key Return
  wait_for "$E2E_LIMIT" "the dialog to close" at_most_windows 1
  focus "$win"
}

save_as() {  # save_as NAME: Save As to $E2E_TMP/NAME, until the title shows it
  focus "$win"
  x key ctrl+shift+s
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/$1"
  sleep 0.5  # the name box's completion settles
  local started dialog tries=0
  started=$(date +%s.%N)
  dialog=$(focused_window)
  x key Return
  # A Return the completion took leaves the dialog open: once more.
  while [ -z "$(find_window "$1 - Velmora")" ] && [ "$(focused_window)" = "$dialog" ] && [ $tries -lt 20 ]; do
    sleep 0.1
    tries=$((tries + 1))
    [ $tries -eq 20 ] && x key Return
  done
  win=$(wait_window "$1 - Velmora")
  echo "  save $1: $(echo "$(date +%s.%N) - $started" | bc) s (until the title changed)," \
    "$(($(stat -c %s "$E2E_TMP/$1") / 1024)) kB" >&2
}

paste_from_outside() {  # with xclip: another program pastes each picture format of the copy
  command -v xclip >/dev/null || return 0
  local type started
  for type in image/png image/bmp; do
    started=$(date +%s.%N)
    xclip -display "$DISPLAY" -selection clipboard -t "$type" -o >"$E2E_TMP/pasted" 2>/dev/null || true
    echo "  paste $type: $(echo "$(date +%s.%N) - $started" | bc) s, $(($(stat -c %s "$E2E_TMP/pasted") / 1024)) kB" >&2
    step "pasted $type"
  done
  rm -f "$E2E_TMP/pasted"
}

drag_frame() {  # drag_frame X0 Y0 X1 Y1: a new frame, drawn with the mouse
  x mousemove "$1" "$2"
  x mousedown 1
  x mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
  x mousemove "$3" "$4"
  x mouseup 1
}

surroundings_run() {  # after the first frame: the fill from the surroundings, two frames more, save, Copy
  focus "$win"
  open_menu alt+e
  x key s
  step "style s"
  drag_frame $((cx - 300)) $((cy - 200)) $((cx - 200)) $((cy - 120))
  step "second frame"
  drag_frame $((cx + 150)) $((cy + 100)) $((cx + 250)) $((cy + 180))
  step "third frame"
  save_as "${name%.*}-out.png"
  step "saved PNG"
  focus "$win"
  x key ctrl+c
  step "copied"
  paste_from_outside
}

edit_session() {  # edit_session [photo]: prints the program's peak in KiB
  start_app "$@"
  if [ $# -eq 0 ]; then
    win=$(wait_window "無題 - Velmora")
    settled
  else
    local name
    name=$(basename "$1")
    win=$(wait_window "$name - Velmora")
    focus "$win"
    step "opened"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
    x mousemove $((cx - 100)) $((cy - 80))
    x mousedown 1
    x mousemove $((cx)) $((cy))
    x mousemove $((cx + 100)) $((cy + 80))
    x mouseup 1
    wait_window "$name * - Velmora" >/dev/null
    step "frame drawn"
    if [ "${PEAK_RUN:-}" = surroundings ]; then
      surroundings_run
      app_peak_kib
      exit_by_menu "$win"
      return
    fi
    open_menu alt+e
    # From the bottom: 塗りつぶしの色, the four styles, then 枠の外をぼかす.
    x key Up Up Up Up Up Up Return
    step "outside blurred"
    for level in 80 5 40; do
      change_level "$level"
      step "level $level"
    done
    for style in m f s b; do  # モザイク, 塗りつぶし, 周りの色, ぼかし
      focus "$win"
      open_menu alt+e
      x key "$style"
      step "style $style"
    done
    focus "$win"
    open_menu alt+e
    x key Up Up Up Up Up Up Up Return  # 枠の中をぼかす, above 枠の外をぼかす
    step "inside again"
    save_as "${name%.*}-out.png"  # a name of its own: no question about replacing
    step "saved PNG"
    save_as "${name%.*}-out.jpg"
    step "saved JPEG"
    focus "$win"
    x key ctrl+c
    step "copied"
    paste_from_outside
  fi
  app_peak_kib
  exit_by_menu "$win"
}

echo "empty window:" >&2
empty=$(edit_session)
echo "peak of an empty window: $empty kB"
for mp in "${SIZES[@]}"; do
  if [ "$mp" -ge 50 ]; then
    W=$(echo "sqrt($mp * 1000000)" | bc) H=$W
  else
    H=$(echo "sqrt($mp * 1000000 * 2 / 3)" | bc) W=$((H * 3 / 2))
  fi
  case "${PEAK_KIND:-camera}" in
    camera) file="$E2E_TMP/camera$mp.jpg"; img camera "$W" "$H" "$file" ;;
    screenshot) file="$E2E_TMP/screen$mp.png"; img screenshot "$W" "$H" "$file" ;;
    page) file="$E2E_TMP/photo$mp.jpg"; img photo "$W" "$H" "$file" ;;
    *) fail "PEAK_KIND is camera, screenshot or page" ;;
  esac
  echo "$W x $H ${PEAK_KIND:-camera}, $(($(stat -c %s "$file") / 1024)) kB:" >&2
  edit=$(edit_session "$file")
  picture_kb=$((W * H * 4 / 1024))
  echo "$W x $H ${PEAK_KIND:-camera} ${PEAK_RUN:-full} ($mp MP): peak editing $edit kB; above the empty window $((edit - empty)) kB =" \
    "$(echo "scale=2; ($edit - $empty) / $picture_kb" | bc) x the picture's 32-bit size" \
    "($(echo "scale=2; $edit / $picture_kb" | bc) x in all)"
done
