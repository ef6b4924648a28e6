#!/usr/bin/env bash
# The program starts in a real X server as "無題 - Velmora", ends through its
# File menu with status 0, and handles its settings file as told.
. "$(dirname "$0")/lib.sh"
start_x

# No settings beforehand: none afterwards.
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
[ ! -e "$SETTINGS" ] || fail "settings file left behind: $(cat "$SETTINGS")"
[ ! -e "$(dirname "$SETTINGS")" ] || fail "maker folder left behind"

# Kept settings survive untouched.
mkdir -p "$(dirname "$SETTINGS")"
printf '[Settings]\nDeleteSettingsOnExit=0\nBackGround_R=300\n' >"$SETTINGS"
cp "$SETTINGS" "$E2E_TMP/before.conf"
start_app
win=$(wait_window "無題 - Velmora")
exit_by_menu "$win"
cmp -s "$SETTINGS" "$E2E_TMP/before.conf" || fail "settings changed: $(cat "$SETTINGS")"
echo "start_e2e: ok"
