#!/usr/bin/env bash
# The batch modes of the command line (velmora --hide, velmora --check) on
# real files, with no display at all: a folder of photos, a screenshot, a
# damaged file and names with spaces; every kind and style; names from
# standard input; a report applied again as --frames; --force and its
# absence; exit statuses and messages; outputs against the document's own
# composition.
. "$(dirname "$0")/lib.sh"
IMGTOOL=${2:?usage: $0 velmora imgtool}
SRC=${VELMORA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
# No display of any kind: the batch must not need one.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

D=$E2E_TMP/pictures
mkdir -p "$D"
cp "$SRC/tests/data/faces/messi5.jpg" "$D/street.jpg"
cp "$SRC/tests/data/photos/coffee.jpg" "$D/cup of coffee.jpg"
cp "$SRC/tests/data/detect-sample.png" "$D/screen shot.png"
"$IMGTOOL" make 160 90 "$D/plain.bmp"
echo "this is no picture" >"$D/damaged.png"
head -c 600 "$D/screen shot.png" >"$D/cut.png"

# run STATUS ARGS...: runs the program; $OUT and $ERR hold what it printed.
run() {
  local want=$1 got=0
  shift
  "$VELMORA" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" </dev/null || got=$?
  OUT=$(cat "$E2E_TMP/out") ERR=$(cat "$E2E_TMP/err")
  [ "$got" = "$want" ] || fail "velmora $* ended with $got, not $want; out: $OUT; err: $ERR"
}
# says TEXT WHAT: TEXT holds WHAT.
says() { grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in: $1"; }
checksum() { sha256sum "$1" | cut -d' ' -f1; }

# --help names every option.
run 0 --hide --help
for opt in --hide --check --style --level --colour --outside --output --suffix --format --frames --words \
  --report --jobs --force --quiet " -  " " -0 "; do
  says "$OUT" "$opt"
done

# Usage errors: status 2, a message naming what is wrong, nothing written.
run 2 --hide eyes "$D/street.jpg"
says "$ERR" '"eyes"'
run 2 --hide faces --level 90 "$D/street.jpg"
says "$ERR" "0 から 80"
run 2 --hide faces
says "$ERR" "画像ファイルがありません"
run 2 --hide private --words "$D/no words.txt" "$D/street.jpg"
says "$ERR" "no words.txt が見つかりませんでした。"
[ ! -e "$D/street-hidden.jpg" ] || fail "a usage error wrote a picture"

# The folder at once: the photos and the screenshot are written beside
# their inputs, the damaged ones fail with one line each, status 1.
cd "$D"
run 1 --hide faces,codes street.jpg "cup of coffee.jpg" "screen shot.png" plain.bmp damaged.png cut.png
for f in street-hidden.jpg "cup of coffee-hidden.jpg" "screen shot-hidden.png" plain-hidden.bmp; do
  [ -s "$f" ] || fail "$f was not written"
done
[ ! -e damaged-hidden.png ] && [ ! -e cut-hidden.png ] || fail "a damaged file gave an output"
says "$ERR" "velmora: damaged.png: ファイルをロードできません。"
says "$ERR" "velmora: cut.png: 画像のデータが途中で切れているため、隠しませんでした"
[ "$(grep -c '^velmora: ' <<<"$ERR")" = 2 ] || fail "not one line per failure: $ERR"
says "$ERR" "4 枚を隠しました（顔 1、コード 1）、2 枚は読めませんでした"
# Not a terminal: a plain line per picture.
says "$OUT" "street.jpg → street-hidden.jpg（顔 1、コード 0）"
says "$OUT" "cup of coffee.jpg → cup of coffee-hidden.jpg"
"$IMGTOOL" size street-hidden.jpg | grep -qx "$("$IMGTOOL" size street.jpg)" || fail "the output changed size"
"$IMGTOOL" same street.jpg street-hidden.jpg && fail "the face was not hidden"

# The window's limits: a picture past 250 megapixels is refused unread.
"$IMGTOOL" blank 20000 13000 "$E2E_TMP/huge.png"
run 1 --hide codes --output "$E2E_TMP/huge" "$E2E_TMP/huge.png"
says "$ERR" "ファイルをロードできません。（250 メガピクセルまで、空きメモリに入る大きさまで）"
[ ! -e "$E2E_TMP/huge/huge-hidden.png" ] || fail "a picture past the limit was written"

# An existing output is kept without --force, replaced with it.
before=$(checksum street-hidden.jpg)
run 1 --hide faces --style blur street.jpg
says "$ERR" "street-hidden.jpg は既にあります（置き換えるには --force）"
[ "$(checksum street-hidden.jpg)" = "$before" ] || fail "an output was replaced without --force"
run 0 --hide faces --style blur --force street.jpg
[ "$(checksum street-hidden.jpg)" != "$before" ] || fail "--force did not replace the output"
# An input is never written over, not even with --force.
before=$(checksum plain.bmp)
run 1 --hide codes --suffix "" --force plain.bmp
says "$ERR" "入力のファイルには書きません"
[ "$(checksum plain.bmp)" = "$before" ] || fail "the input was written over"

# --check: status 1 when something is found, 0 when not; nothing written.
run 1 --check codes "screen shot.png" plain.bmp
says "$OUT" "screen shot.png: コード 1"
says "$OUT" "plain.bmp: 見つかりませんでした"
says "$ERR" "2 枚を確かめました（コード 1）、1 枚で見つかりました"
run 1 --check text,codes "screen shot.png"
says "$OUT" "screen shot.png: 文字 1、コード 1"
run 0 --check codes "cup of coffee.jpg" plain.bmp
# What a blur or a mosaic would leave readable is named.
run 1 --check text --style blur "screen shot.png"
says "$OUT" "ぼかし・モザイクでは読み戻せるおそれのある文字"
run 1 --check codes --style fill "screen shot.png"
grep -qF "読み戻せる" <<<"$OUT" && fail "a fill was said to leave text readable"

# Every kind and style, into a folder of their own, each output against the
# document's own composition of the frames the report gives.
O=$E2E_TMP/styles
for style in blur mosaic fill surroundings; do
  for side in inside outside; do
    extra=()
    [ "$side" = outside ] && extra=(--outside)
    run 0 --hide text,codes --style "$style" --level 12 --colour '#208040' "${extra[@]}" --format png \
      --output "$O/$style-$side" --report "$O/$style-$side.json" "screen shot.png"
    out="$O/$style-$side/screen shot-hidden.png"
    [ -s "$out" ] || fail "$out was not written"
    mapfile -t frames < <(/usr/bin/python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["pictures"][0]["frames"]:
    x, y, w, h = f["box"]
    print("%d:%d:%d:%d:%d" % (1 if f["shape"] == "ellipse" else 0, x, y, w, h))' "$O/$style-$side.json")
    [ "${#frames[@]}" -ge 2 ] || fail "the report gives ${#frames[@]} frames for the screenshot"
    s=$(case $style in blur) echo 0 ;; mosaic) echo 1 ;; fill) echo 2 ;; surroundings) echo 3 ;; esac)
    inside=$([ "$side" = inside ] && echo 1 || echo 0)
    "$IMGTOOL" compose "screen shot.png" "$O/window.png" 12 "$inside" style="$s" color=208040 "${frames[@]}"
    "$IMGTOOL" same "$out" "$O/window.png" || fail "--style $style ($side) differs from the document's composition"
  done
done
run 0 --hide faces --style mosaic --output "$O/faces" street.jpg
run 0 --hide all --style surroundings --output "$O/all" "cup of coffee.jpg"
printf 'Smith\n' >"$O/words.txt"
run 0 --hide private --words "$O/words.txt" --output "$O/private" --report "$O/private.json" "screen shot.png"
says "$OUT" "screen shot.png → $O/private/screen shot-hidden.png（個人情報 1（隠す言葉 1））"
grep -q '"detail": "word"' "$O/private.json" || fail "the report does not name the detail's kind"

# A report's frames applied again, with nothing searched: the same bytes.
run 1 --check faces --report "$O/faces.json" street.jpg
run 0 --hide none --frames "$O/faces.json" --output "$O/applied" street.jpg
run 0 --hide faces --output "$O/found" street.jpg
cmp -s "$O/applied/street-hidden.jpg" "$O/found/street-hidden.jpg" || fail "--frames from a report wrote other bytes"
# A frames file alone names its pictures.
run 0 --hide none --frames "$O/faces.json" --output "$O/alone"
[ -s "$O/alone/street-hidden.jpg" ] || fail "the frames file's own picture was not written"
# A damaged frames file stops the run before any picture.
echo '{"pictures": [{"file": "street.jpg", "frames": [{"box": [1, 2, 3]}]}]}' >"$O/bad.json"
run 2 --hide none --frames "$O/bad.json" --output "$O/bad" street.jpg
says "$ERR" "1 番目の画像の 1 番目の枠が正しくありません"
[ ! -e "$O/bad" ] || fail "a damaged frames file let the run start"

# Names from standard input, one a line, and NUL-terminated with -0.
"$VELMORA" --hide codes --output "$O/stdin" - <<<"$(printf 'plain.bmp\nscreen shot.png\n\n')" >/dev/null 2>&1 ||
  fail "names from standard input: status $?"
[ -s "$O/stdin/plain-hidden.bmp" ] && [ -s "$O/stdin/screen shot-hidden.png" ] || fail "names from standard input not done"
printf 'cup of coffee.jpg\0plain.bmp\0' | "$VELMORA" --hide codes --quiet --output "$O/nul" -0 - >"$E2E_TMP/out" 2>&1 ||
  fail "NUL-terminated names: status $?"
[ ! -s "$E2E_TMP/out" ] || fail "--quiet printed: $(cat "$E2E_TMP/out")"
[ -s "$O/nul/cup of coffee-hidden.jpg" ] && [ -s "$O/nul/plain-hidden.bmp" ] || fail "NUL-terminated names not done"

# Several jobs: each picture once, the same bytes as one job writes.
run 1 --hide codes --jobs 3 --output "$O/jobs" street.jpg "cup of coffee.jpg" "screen shot.png" plain.bmp damaged.png
run 1 --hide codes --jobs 1 --output "$O/job" street.jpg "cup of coffee.jpg" "screen shot.png" plain.bmp damaged.png
for f in street-hidden.jpg "cup of coffee-hidden.jpg" "screen shot-hidden.png" plain-hidden.bmp; do
  cmp -s "$O/jobs/$f" "$O/job/$f" || fail "$f differs between --jobs 3 and --jobs 1"
done
# Stopped while it waits for more names: what was written stays whole, no
# half-written file is left, and the status says it was stopped.
mkfifo "$E2E_TMP/names"
"$VELMORA" --hide codes --output "$O/stopped" - <"$E2E_TMP/names" >"$E2E_TMP/out" 2>"$E2E_TMP/err" &
pid=$!
exec 3>"$E2E_TMP/names"
echo plain.bmp >&3
wait_for "$E2E_LIMIT" "the first picture of the names" test -s "$O/stopped/plain-hidden.bmp"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec 3>&-
[ "$status" = 130 ] || fail "a stopped run ended with $status: $(cat "$E2E_TMP/err")"
says "$(cat "$E2E_TMP/err")" "1 枚を隠しました（コード 0）。中止しました"
cmp -s "$O/stopped/plain-hidden.bmp" "$O/stdin/plain-hidden.bmp" || fail "the picture written before the stop differs"
[ "$(ls -A "$O/stopped")" = plain-hidden.bmp ] || fail "the stop left files behind: $(ls -A "$O/stopped")"

# A terminal gets the bar (pictures done of all, the current one), a pipe
# plain lines.
if command -v script >/dev/null; then
  script -qec "'$VELMORA' --hide codes --force --output '$O/tty' plain.bmp 'screen shot.png'" /dev/null >"$E2E_TMP/tty" ||
    fail "on a terminal: status $?"
  tr '\r' '\n' <"$E2E_TMP/tty" | grep -q '0/?' && fail "the bar did not know the count: $(cat -v "$E2E_TMP/tty")"
  tr '\r' '\n' <"$E2E_TMP/tty" | grep -q '\[#*-*\] 1/2 ' || fail "no progress bar on a terminal: $(cat -v "$E2E_TMP/tty")"
  grep -q "→" "$E2E_TMP/tty" && fail "plain lines on a terminal: $(cat -v "$E2E_TMP/tty")"
  run 0 --hide codes --force --output "$O/tty" plain.bmp
  grep -q $'\r' <<<"$ERR" && fail "a bar where no terminal is: $ERR"
fi

# --check writes no picture.
run 1 --check codes --output "$O/checked" "screen shot.png"
[ ! -e "$O/checked" ] || fail "--check wrote into its --output folder"
echo "cli e2e: ok"
