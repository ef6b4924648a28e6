#!/usr/bin/env bash
# 検出 ▸ すべて探す in the real window: a picture with a line of text and a
# QR code gets frames over both as one edit (the title gains its " *"), one
# undo takes them all back, and the saved picture has both blurred and the
# rest untouched.
. "$(dirname "$0")/lib.sh"
start_x

cp "$VELMORA_SOURCE_DIR/tests/data/detect-sample.png" "$E2E_TMP/sample.png"
start_app "$E2E_TMP/sample.png"
win=$(wait_window "sample.png - Velmora")
focus "$win"

# The 検出 menu's すべて探す (Alt+S, then its mnemonic A).
find_all() {
  local before
  before=$(window_count)
  open_menu alt+s
  x key a
  wait_windows_back "$before"
}
find_all
wait_window "sample.png * - Velmora" >/dev/null
# One undo: back to the picture as opened, so every frame went in one entry.
x key ctrl+z
wait_window "sample.png - Velmora" >/dev/null
x key ctrl+y
wait_window "sample.png * - Velmora" >/dev/null

open_menu alt+f
x key Down Return
wait_dialog_focus "$win" >/dev/null
x key ctrl+a
x type --delay 20 "$E2E_TMP/out.png"
x key Return
wait_window "out.png - Velmora" >/dev/null
[ -s "$E2E_TMP/out.png" ] || fail "nothing saved"

# The line "Invoice 4711 Smith" (ink 64..442 × 79..111) and the code
# (600..750 × 200..350) are blurred, each over its whole extent; the empty
# page around them is as it was.
hidden() {  # hidden X Y W H: most pixels of the box differ from the original's
  local differ
  differ=$( (img same "$E2E_TMP/out.png" "$E2E_TMP/sample.png" "$@" 2>&1 || true) | awk '/pixels differ/ {print $1}')
  [ "${differ:-0}" -ge $(($3 * $4 / 2)) ] || fail "box $* not hidden (${differ:-0} pixels differ)"
}
for box in "60 78 60 38" "200 78 60 38" "385 78 60 38" "600 200 40 40" "710 310 40 40" "650 250 50 50"; do
  # shellcheck disable=SC2086
  hidden $box
done
img same "$E2E_TMP/out.png" "$E2E_TMP/sample.png" 0 400 500 100 || fail "the empty page below was changed"
img same "$E2E_TMP/out.png" "$E2E_TMP/sample.png" 0 150 400 150 || fail "the empty page between was changed"

exit_by_menu "$win"
