#!/usr/bin/env bash
# Bad files through the real program, from a table: truncated files of every
# format at several cut points, files with flipped bits, a zero-length file,
# a folder, a pipe, devices and an unreadable file. Each is named on the
# command line: the program shows its message box and ends cleanly, or, where
# the damage leaves a picture the decoder still reads, opens it. It never
# crashes or hangs, and the file itself is never changed. Two of them also
# go through the Open dialog over an opened picture, which must stay as it is.
. "$(dirname "$0")/lib.sh"
start_x

D=$E2E_TMP/files
mkdir -p "$D"
for f in png jpg bmp tif webp; do img make 160 120 "$D/good.$f"; done
if command -v convert >/dev/null 2>&1; then convert "$D/good.png" "$D/good.gif"; fi

cut_file() { head -c "$2" "$1" >"$3"; }
flip_bits() {  # flip_bits IN OUT OFFSET...: xor 0x5A into each byte at OFFSET
  cp "$1" "$2"; local f=$2 off; shift 2
  for off in "$@"; do
    local b
    b=$(od -An -tu1 -j "$off" -N1 "$f" | tr -d ' ')
    printf "$(printf '\\%03o' $((b ^ 0x5A)))" | dd of="$f" bs=1 seek="$off" conv=notrunc status=none
  done
}

# A progressive JPEG repeating one cheap scan 3000 times on an 8000 x 8000
# frame: refused at once, never decoded for a minute.
img scans 8000 8000 3000 "$D/scans.jpg"

# Table: NAME PATH EXPECT, where EXPECT is "message" (must be refused) or
# "either" (refused, or opened when the decoder still finds a picture).
cases=()
for good in "$D"/good.*; do
  ext=${good##*.}
  size=$(stat -c %s "$good")
  for cut in 24 $((size / 2)) $((size - 1)); do
    expect=either
    [ "$cut" -le 24 ] && expect=message
    cut_file "$good" "$cut" "$D/cut$cut.$ext"
    cases+=("cut at $cut of $size|$D/cut$cut.$ext|$expect")
  done
  flip_bits "$good" "$D/flip-header.$ext" 16 17 18 19
  flip_bits "$good" "$D/flip-body.$ext" $((size / 3)) $((size / 2)) $((size * 2 / 3))
  cases+=("header bits flipped|$D/flip-header.$ext|either" "body bits flipped|$D/flip-body.$ext|either")
done
: >"$D/empty.png"
mkdir "$D/folder.png"
mkfifo "$D/pipe.png"
printf 'not a picture' >"$D/locked.png"; chmod 000 "$D/locked.png"
cases+=("zero length|$D/empty.png|message" "a folder|$D/folder.png|message" "a named pipe|$D/pipe.png|message"
        "device /dev/null|/dev/null|message" "device /dev/zero|/dev/zero|message"
        "3000 repeated scans|$D/scans.jpg|message")
if [ "$(id -u)" != 0 ]; then
  cases+=("unreadable|$D/locked.png|message")
else
  echo "badfiles_e2e: running as root, who can read any file: the unreadable row is skipped"
fi

# outcome PATH: starts the program on PATH and prints "message" or "opened";
# fails on a crash or a hang.
outcome() {
  local path=$1 name box win end=$((SECONDS + E2E_LIMIT))
  name=$(basename "$path")
  start_app "$path"
  while :; do
    box=$(find_window "Velmora")
    win=$(find_window "$name - Velmora")
    [ -n "$box$win" ] && break
    if ! app_alive; then
      wait "$APP_PID" || true
      cat "$E2E_TMP/app.log" >&2
      fail "$path: the program ended without a word"
    fi
    [ "$SECONDS" -lt "$end" ] || fail "$path: neither a message nor a window (a hang)"
    sleep 0.1
  done
  if [ -n "$box" ]; then
    focus "$box"
    x key Return
    wait_exit
    [ "$EXIT_STATUS" = 1 ] || fail "$path: ended with status $EXIT_STATUS after its message"
    echo message
  else
    exit_by_menu "$win" >&2
    echo opened
  fi
}

printf '%-28s %-22s %-8s %s\n' "case" "file" "expected" "outcome"
for row in "${cases[@]}"; do
  IFS='|' read -r what path expect <<<"$row"
  before=$( [ -f "$path" ] && md5sum <"$path" || echo none)
  got=$(outcome "$path")
  after=$( [ -f "$path" ] && md5sum <"$path" || echo none)
  printf '%-28s %-22s %-8s %s\n' "$what" "$(basename "$path")" "$expect" "$got"
  [ "$before" = "$after" ] || fail "$path was changed"
  [ "$expect" = either ] || [ "$got" = "$expect" ] || fail "$path: expected $expect, got $got"
done
leftover=$(find "$XDG_RUNTIME_DIR" -type f | head -n 1)
[ -z "$leftover" ] || fail "left behind: $leftover"

# Through the Open dialog over an opened picture: the message, then the
# picture, its title and what the window shows are as before.
start_app "$D/good.png"
win=$(wait_window "good.png - Velmora")
focus "$win"
shot "$E2E_TMP/before.png"
for path in "$D/pipe.png" "$D/cut24.png" "$D/scans.jpg"; do
  x key ctrl+o
  wait_dialog_focus "$win" >/dev/null
  x key ctrl+a
  x type --delay 10 "$path"
  x key Return
  box=$(wait_window "Velmora")
  focus "$box"
  x key Return
  wait_for "$E2E_LIMIT" "the message to close" at_most_windows 1
  [ -n "$(find_window "good.png - Velmora")" ] || fail "$path through the dialog changed the title"
  focus "$win"
  same_as_before() { shot "$E2E_TMP/after.png"; img same "$E2E_TMP/after.png" "$E2E_TMP/before.png" 2>/dev/null; }
  wait_for "$E2E_LIMIT" "the window to show the picture as before" same_as_before
  echo "open dialog: $(basename "$path"): message, picture unchanged"
done
exit_by_menu "$win"
echo "badfiles_e2e: ok"
