#!/usr/bin/env bash
# Paste from another program that owns the clipboard (xclip): data the
# program refuses leaves the picture as it is, costs no memory of its size,
# and the status bar says why (each refusal changes what it shows).
. "$(dirname "$0")/lib.sh"
start_x
command -v xclip >/dev/null || fail "xclip is missing"
XCLIP_PID=
stop_xclip() {
  [ -n "$XCLIP_PID" ] || return 0
  kill "$XCLIP_PID" 2>/dev/null || true
  wait "$XCLIP_PID" 2>/dev/null || true
  XCLIP_PID=
}
trap 'stop_xclip; e2e_cleanup' EXIT

wait_targets() {
  for _ in $(seq 100); do
    timeout 5 xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  fail "the clipboard does not offer $1"
}
# serve TYPE FILE: xclip owns the clipboard and offers FILE's bytes as TYPE.
serve() {
  stop_xclip
  xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1 &
  XCLIP_PID=$!
  wait_targets "$1"
}

D=$E2E_TMP/files
mkdir -p "$D"
img make 300 200 "$D/photo.png"
img make 40 30 "$D/a.png"
img make 40 30 "$D/b.png"
printf 'words\n' >"$D/notes.txt"
img blank 20000 20000 "$D/huge.png"   # 400 megapixels in a small file
uri() { printf 'file://%s\r\n' "$@"; }
uri "$D/a.png" "$D/b.png" >"$D/two.uris"
printf 'sftp://example.invalid/home/u/a.png\r\n' >"$D/remote.uris"
uri "$D/notes.txt" >"$D/text.uris"
uri "$D/huge.png" >"$D/huge.uris"

start_app "$D/photo.png"
win=$(wait_window "photo.png - Velmora")
focus "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The status bar: the bottom of the window.
status_shot() { shot "$E2E_TMP/screen.png"; img crop "$E2E_TMP/screen.png" "$X" $((Y + HEIGHT - 20)) $((WIDTH / 2)) 16 "$1"; }
status_shot "$E2E_TMP/status-before.png"
status_changed() { status_shot "$E2E_TMP/status-now.png"; ! img same "$E2E_TMP/status-now.png" "$E2E_TMP/status-before.png" 2>/dev/null; }
paste_answered() {
  status_changed && return 0
  x key ctrl+v
  for _ in $(seq 20); do
    status_changed && return 0
    sleep 0.1
  done
  return 1
}

# Each refusal's text differs from the one before it.
for row in "image/png|$D/huge.png|a PNG of 400 megapixels" \
           "text/uri-list|$D/two.uris|two files" \
           "text/uri-list|$D/huge.uris|a file of 400 megapixels" \
           "text/uri-list|$D/remote.uris|a file on another machine" \
           "text/uri-list|$D/text.uris|a text file"; do
  IFS='|' read -r type file what <<<"$row"
  serve "$type" "$file"
  focus "$win"
  # The program learns of the new owner on its own time; until then paste
  # is not offered and Ctrl+V does nothing, so it is pressed again while
  # nothing shows.
  wait_for "$E2E_LIMIT" "the status bar to say why $what was not pasted" paste_answered
  cp "$E2E_TMP/status-now.png" "$E2E_TMP/status-before.png"
  [ -n "$(find_window "photo.png - Velmora")" ] || fail "$what: the picture was replaced"
  peak=$(app_peak_kib)
  [ "$peak" -lt $((1024 * 1024)) ] || fail "$what: peak memory $peak KiB"
  echo "paste of $what: refused, said why (peak $peak KiB)"
done
stop_xclip
exit_by_menu "$win"
echo "paste_e2e: ok"
