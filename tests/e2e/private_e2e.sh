#!/usr/bin/env bash
# 個人情報を探す and すべて探す in the real window, on a page styled as real
# pages are: light print on a coloured bubble and on a dark band, muted grey,
# lines set tight. With 塗りつぶしで隠す chosen, every private detail's ink
# is filled in the saved picture after 個人情報を探す alone, while the words
# around the details stay as they were; after すべて探す as well.
. "$(dirname "$0")/lib.sh"
start_x

img secrets "$E2E_TMP/page.png" >"$E2E_TMP/secrets.txt" || fail "no page"
start_app "$E2E_TMP/page.png"
win=$(wait_window "page.png - Velmora")
focus "$win"

menu_key() {  # menu_key MENU KEY: a command by its menu's and its own mnemonic
  local before
  before=$(window_count)
  open_menu "$1"
  x key "$2"
  wait_windows_back "$before"
}
save_as() {
  open_menu alt+f
  x key Down Return
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 20 "$E2E_TMP/$1"
  x key Return
  wait_window "$1 - Velmora" >/dev/null
  [ -s "$E2E_TMP/$1" ] || fail "nothing saved as $1"
  focus "$win"
}
all_filled() {  # all_filled PICTURE: every detail's ink is fill-black
  local x0 y0 w h text
  while read -r x0 y0 w h text; do
    img filled "$E2E_TMP/$1" 000000 "$x0" "$y0" "$w" "$h" || fail "$text still shows in $1"
  done <"$E2E_TMP/secrets.txt"
}

menu_key alt+e f  # 塗りつぶしで隠す
# The style's choice is an edit too: saved, the title loses its " *" until
# the search's frames come.
save_as styled.png
# 検出 ▸ 個人情報を探す: its frames come as one edit, and the title shows it.
menu_key alt+s p
wait_window "styled.png * - Velmora" >/dev/null
save_as private.png
all_filled private.png
# The words before the details are no details: "Mail", "Phone", "Server", "Card",
# "Session" keep their pixels.
for box in "40 30 40 26" "40 164 44 20" "40 186 44 16" "40 224 40 20" "40 384 60 20"; do
  # shellcheck disable=SC2086
  img same "$E2E_TMP/private.png" "$E2E_TMP/page.png" $box || fail "the word at $box was hidden"
done

# すべて探す frames the rest of each line besides: a further edit.
menu_key alt+s a
wait_window "private.png * - Velmora" >/dev/null
save_as all.png
all_filled all.png
img same "$E2E_TMP/all.png" "$E2E_TMP/page.png" 600 0 300 230 || fail "the empty page beside the lines was changed"

exit_by_menu "$win"
