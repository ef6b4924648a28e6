#!/usr/bin/env bash
# The README's screenshot script runs without a display of its own and makes
# its three pictures: each one there, of a window's size, and showing
# something (many colours, not one flat area).
# Usage: screenshots_check.sh SOURCE_DIR path/to/velmora path/to/velmora_imgtool
set -euo pipefail
SRC=${1:?} VELMORA=${2:?} IMGTOOL=${3:?}
OUT=$(mktemp -d /tmp/velmora-shots-check.XXXXXX)
trap 'rm -rf "$OUT"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

env -u DISPLAY bash "$SRC/scripts/screenshots.sh" "$OUT" "$VELMORA" "$IMGTOOL"
for name in window blur-level frame-menu; do
  png=$OUT/$name.png
  [ -s "$png" ] || fail "$name.png was not made"
  read -r w h colours sd < <(identify -format '%w %h %k %[fx:standard_deviation]\n' "$png")
  echo "$name.png: ${w}x$h, $colours colours, deviation $sd"
  [ "$w" -ge 200 ] && [ "$h" -ge 150 ] || fail "$name.png is only ${w}x$h"
  [ "$colours" -ge 64 ] || fail "$name.png has only $colours colours"
  awk -v sd="$sd" 'BEGIN { exit !(sd > 0.02) }' || fail "$name.png is nearly flat (deviation $sd)"
done
echo "screenshots_check: ok"
