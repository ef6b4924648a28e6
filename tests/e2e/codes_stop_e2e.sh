#!/usr/bin/env bash
# A code search on a sheet tiled with QR finder patterns, where one read of
# the code reader takes minutes: the reading runs in child processes of the
# program; Esc ends them at once, the window answers (its menus open), and
# the program exits cleanly.
. "$(dirname "$0")/lib.sh"
start_x

cp "$VELMORA_SOURCE_DIR/tests/data/codes-finder-sheet.png" "$E2E_TMP/sheet.png"
start_app "$E2E_TMP/sheet.png"
win=$(wait_window "sheet.png - Velmora")
focus "$win"

# The program's child processes, from the kernel's list for each thread.
children() { cat /proc/"$APP_PID"/task/*/children 2>/dev/null | wc -w; }
has_children() { [ "$(children)" -gt 0 ]; }
no_children() { [ "$(children)" -eq 0 ]; }
no_children || fail "child processes before any search"

# 検出 ▸ コード（QR・バーコード）を探す (Alt+S, then its mnemonic Q).
before=$(window_count)
open_menu alt+s
x key q
wait_windows_back "$before"
# The readers are at work; the sheet's QR read is given 20 s before it is
# given up, so they are still inside it here.
wait_for "$E2E_LIMIT" "the code readers to start" has_children

x key Escape
wait_for 10 "the code readers to end after Esc" no_children
open_menu alt+e
x key Escape
wait_windows_back "$before"

exit_by_menu "$win"
