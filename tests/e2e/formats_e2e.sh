#!/usr/bin/env bash
# Every format the program reads comes in at every door: HEIC, AVIF and
# WebP named on the command line, a copied .heic and .webp file pasted, and
# a photo with an Adobe RGB profile saved through the real Save As dialog
# comes out in sRGB.
. "$(dirname "$0")/lib.sh"
DATA=${VELMORA_SOURCE_DIR:?the source folder is not named}/tests/data
start_x
XCLIP_PID=
stop_xclip() {
  [ -n "$XCLIP_PID" ] || return 0
  kill "$XCLIP_PID" 2>/dev/null || true
  wait "$XCLIP_PID" 2>/dev/null || true
  XCLIP_PID=
}
trap 'stop_xclip; e2e_cleanup' EXIT

D=$E2E_TMP/files
mkdir -p "$D"
cp "$DATA/heif/plain.heic" "$DATA/heif/turned.heic" "$DATA/heif/plain.avif" "$D/"
img make 40 30 "$D/clip.webp"

# The command line: the window shows the picture, upright.
for name in plain.heic turned.heic plain.avif clip.webp; do
  start_app "$D/$name"
  win=$(wait_window "$name - Velmora")
  exit_by_menu "$win"
done

# A copied file, pasted: the picture is replaced by an untitled copy of it.
for name in plain.heic clip.webp; do
  start_app
  win=$(wait_window "無題 - Velmora")
  printf 'file://%s\r\n' "$D/$name" >"$D/copied.uris"
  stop_xclip
  xclip -quiet -selection clipboard -t text/uri-list -i "$D/copied.uris" >/dev/null 2>&1 &
  XCLIP_PID=$!
  pasted() {
    focus "$win"
    x key ctrl+v
    local _
    for _ in $(seq 20); do
      [ -n "$(find_window "無題 * - Velmora")" ] && return 0
      sleep 0.1
    done
    return 1
  }
  # The program learns of the new owner on its own time.
  wait_for "$E2E_LIMIT" "the pasted $name" pasted
  stop_xclip
  kill "$APP_PID"
  wait_exit
done

# Adobe RGB red (219, 0, 0) is sRGB red: saved, it is (255, 0, 0).
start_app "$DATA/icc/adobe-rgb.png"
win=$(wait_window "adobe-rgb.png - Velmora")
focus "$win"
x key ctrl+s
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$D/saved.png"
x key Return
wait_window "saved.png - Velmora" >/dev/null
exit_by_menu "$win"
px=$(convert "$D/saved.png" -crop 1x1+2+2 -depth 8 txt:- | tail -n 1)
case "$px" in
  *"(255,0,0)"* | *"(254,0,0)"* | *"(253,0,0)"* | *"#FF0000"* | *"#FE0000"*) ;;
  *) fail "the saved Adobe RGB red reads $px" ;;
esac
echo "formats_e2e: ok"
