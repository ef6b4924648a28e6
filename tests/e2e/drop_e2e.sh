#!/usr/bin/env bash
# Drops from another program through the X server. The answer is always
# copy: a source that offers only a move (a move-only source, or a user
# forcing one) is refused, and hears neither in XdndStatus nor in
# XdndFinished that its file was moved, which would have it delete the
# file. File addresses naming this machine's host are files here.
. "$(dirname "$0")/lib.sh"
DRAGSOURCE=${VELMORA_DRAGSOURCE:?the drag source program (velmora_dragsource) is not named}
start_x

img make 200 150 "$E2E_TMP/first.png"
img make 120 90 "$E2E_TMP/other.png"
start_app "$E2E_TMP/first.png"
win=$(wait_window "first.png - Velmora")
eval "$(xdotool getwindowgeometry --shell "$win")"
VIEW_X=$((X + WIDTH / 2)) VIEW_Y=$((Y + HEIGHT / 2))

SRC_PID=
trap 'kill "$SRC_PID" 2>/dev/null || true; e2e_cleanup' EXIT
# drag TITLE OPTIONS... -- FILES...: starts a drag source offering FILES,
# drags from it to the view and waits for its report; the source's lines
# go into ANSWERS (its status lines) and FINISHED (its last line).
drag() {
  local title=$1; shift
  "$DRAGSOURCE" --status "$@" >"$E2E_TMP/drops.txt" 2>"$E2E_TMP/dragsource.log" &
  SRC_PID=$!
  local src
  src=$(wait_window "$title")
  eval "$(xdotool getwindowgeometry --shell "$src")"
  local sx=$((X + 80)) sy=$((Y + 60))
  x mousemove $sx $sy
  x mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    x mousemove $((sx + (VIEW_X - sx) * step / 8)) $((sy + (VIEW_Y - sy) * step / 8))
    sleep 0.1
  done
  x mouseup 1
  wait_for "$E2E_LIMIT" "the drag source to hear how its drop went" grep -qvx 'status .*' "$E2E_TMP/drops.txt"
  ANSWERS=$(grep -x 'status .*' "$E2E_TMP/drops.txt" | sort -u | tr '\n' ' ' || true)
  FINISHED=$(grep -vx 'status .*' "$E2E_TMP/drops.txt" | head -n 1)
  kill "$SRC_PID" 2>/dev/null || true
  wait "$SRC_PID" 2>/dev/null || true
  SRC_PID=
}

# Move only (and move with link): refused at every step.
for offered in move move,link; do
  drag "mover" --actions "$offered" "mover" 1000 60 "$E2E_TMP/other.png"
  [ "$FINISHED" = ignored ] || fail "a source offering $offered heard '$FINISHED' at the drop"
  case "$ANSWERS" in *move* | *link* | *copy*) fail "a source offering $offered heard '$ANSWERS' while it moved" ;; esac
  [ "$(xdotool getwindowname "$win")" = "first.png - Velmora" ] || fail "a drop offering $offered was taken"
  [ -f "$E2E_TMP/other.png" ] || fail "the dragged file is gone"
done

# A file manager writing the host: localhost, then this machine's name.
n=0
for host in localhost "$(hostname)"; do
  n=$((n + 1))
  cp "$E2E_TMP/other.png" "$E2E_TMP/host $n.png"
  drag "hosted" --uris "hosted" 1000 60 "file://$host$E2E_TMP/host%20$n.png"
  [ "$FINISHED" = copy ] || fail "a file named with host $host: the source heard '$FINISHED'"
  case "$ANSWERS" in *move* | *link*) fail "a file named with host $host: the source heard '$ANSWERS'" ;; esac
  wait_window "無題 * - Velmora" >/dev/null
  # A fresh start for the next round: the changed document would ask first.
  kill "$APP_PID"
  wait_exit
  start_app "$E2E_TMP/first.png"
  win=$(wait_window "first.png - Velmora")
done

# A remote address is never fetched: the drag is refused.
drag "remote" --uris "remote" 1000 60 "sftp://example.invalid/home/u/a.png"
[ "$FINISHED" = ignored ] || fail "a remote file: the source heard '$FINISHED'"
echo "drop_e2e: ok"
