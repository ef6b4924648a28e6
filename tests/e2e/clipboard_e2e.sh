#!/usr/bin/env bash
# After Copy of a 24-megapixel photo, another program reads the picture as
# PNG from the clipboard again and again (as clipboard managers do) while
# the window keeps answering: it answers the clipboard's other requests
# within a short time throughout, and every read gets the bytes of the
# copy's own PNG file. The copy offers PNG, BMP and the two file lists.
. "$(dirname "$0")/lib.sh"
start_x
command -v xclip >/dev/null || fail "xclip is missing"

img photo 6000 4000 "$E2E_TMP/photo.jpg"
start_app "$E2E_TMP/photo.jpg"
win=$(wait_window "photo.jpg - Velmora")
focus "$win"
COPY_FILE=$XDG_RUNTIME_DIR/{5DB2ECAB-E045-4E79-BEA6-90E21F38D16E}.$APP_PID.tmp.png

x key ctrl+c
offers_png() { timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png; }
wait_for 300 "the copy on the clipboard" offers_png
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Four reads of the PNG, one after another, in the background.
READS=4
(
  for i in $(seq $READS); do
    timeout 300 xclip -selection clipboard -t image/png -o >"$E2E_TMP/read$i.png" 2>/dev/null || true
  done
  touch "$E2E_TMP/reads-done"
) &
READER_PID=$!
trap 'kill "$READER_PID" 2>/dev/null || true; e2e_cleanup' EXIT

# Meanwhile the program is asked what it offers, over and over: each answer
# comes from its user-interface thread. The longest wait is the longest
# time the window could not answer.
longest=0 asks=0
while [ ! -e "$E2E_TMP/reads-done" ]; do
  start=$(now_ms)
  timeout 60 xclip -selection clipboard -t TARGETS -o >/dev/null 2>&1 || fail "no answer to TARGETS within 60 s"
  took=$(($(now_ms) - start))
  [ "$took" -gt "$longest" ] && longest=$took
  asks=$((asks + 1))
  sleep 0.05
done
wait "$READER_PID" || true
echo "clipboard_e2e: $READS reads of image/png; $asks other requests, the longest answered after $longest ms"
# A pause of seconds (encoding on request) fails; a busy machine's
# scheduling does not.
[ "$longest" -le 2500 ] || fail "the window did not answer for $longest ms"
[ -s "$COPY_FILE" ] || fail "no copy file at $COPY_FILE"
# Beside the four, Qt's X11 layer offers its own targets and the file list
# again as text/plain and text/x-moz-url.
targets=$(timeout 10 xclip -selection clipboard -t TARGETS -o |
  grep -v -x -e TARGETS -e MULTIPLE -e TIMESTAMP -e SAVE_TARGETS -e text/plain -e text/x-moz-url | sort | tr '\n' ' ')
[ "$targets" = "image/bmp image/png text/uri-list x-special/gnome-copied-files " ] ||
  fail "the copy offers: $targets"

for i in $(seq $READS); do
  cmp -s "$E2E_TMP/read$i.png" "$COPY_FILE" || fail "read $i did not get the copy file's PNG bytes"
done
img same "$E2E_TMP/read1.png" "$E2E_TMP/photo.jpg" || fail "the PNG read is not the photo"

# Each BMP read is a 24-bit BMP of the photo.
timeout 300 xclip -selection clipboard -t image/bmp -o >"$E2E_TMP/read.bmp"
[ "$(head -c 2 "$E2E_TMP/read.bmp")" = BM ] || fail "image/bmp is no BMP file"
[ "$(od -An -tu2 -j28 -N2 "$E2E_TMP/read.bmp" | tr -d ' ')" = 24 ] || fail "image/bmp is not 24-bit"
img same "$E2E_TMP/read.bmp" "$E2E_TMP/photo.jpg" || fail "the BMP read is not the photo"
exit_by_menu "$win"
echo "clipboard_e2e: ok"
