#!/usr/bin/env bash
# The command line's batch modes on two cores: pictures a minute and peak
# memory per job.
#   bench/cli_batch.sh build-rel/velmora [CPUS] [KINDS_FOR_SCREENSHOTS]
# CPUS (default 2,3) are the two cores the runs are pinned to (taskset);
# KINDS_FOR_SCREENSHOTS defaults to text (private where the build has it).
#
# - 100 photos of 6 megapixels (3000 x 2000 JPEG, four real photos with
#   faces scaled up, with grain): --hide faces --style fill --jobs 2.
# - 20 screenshots of 1920 x 1080 (lines of text with addresses, numbers
#   and a code): --hide KINDS --jobs 2.
# - The baseline of the same run: the same pictures read, composed and
#   written with no search (--hide none with an empty frames file), so the
#   search's cost shows as a ratio on a machine of any speed.
# - Peak memory (/usr/bin/time -v, maximum resident set) of one job on one
#   6 MP photo, less that of the same run on a 16 x 16 picture (the program,
#   its libraries and the detectors' models), against the photo's size at
#   32 bits a pixel; and of two jobs over the whole set.
# Needs ImageMagick (convert) and taskset; writes into a temporary folder.
set -euo pipefail
VELMORA=$(realpath "${1:?usage: $0 path/to/velmora [cpus] [kinds]}")
CPUS=${2:-2,3}
SHOT_KINDS=${3:-text}
SRC=$(cd "$(dirname "$0")/.." && pwd)
T=$(mktemp -d /tmp/velmora-cli-bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
export QT_QPA_PLATFORM=offscreen

mkdir -p "$T/photos" "$T/shots"
i=0
for f in faces/messi5.jpg faces/astronaut.jpg faces/basketball1.png photos/coffee.jpg; do
  convert "$SRC/tests/data/$f" -resize '3000x2000!' -attenuate 0.4 +noise Gaussian -quality 90 "$T/src$i.jpg"
  i=$((i + 1))
done
for n in $(seq 0 99); do cp "$T/src$((n % 4)).jpg" "$T/photos/photo $n.jpg"; done
qr=$T/qr.png
convert "$SRC/tests/data/detect-sample.png" -crop 151x151+600+200 +repage -scale 300% "$qr"
for n in $(seq 0 19); do
  convert -size 1920x1080 xc:'#f6f6f2' -font DejaVu-Sans -pointsize 22 -fill '#1e1e1e' \
    -annotate +80+100 "Ticket $((4711 + n)) opened by anna.berg$n@example.org" \
    -annotate +80+160 "IBAN DE89 3704 0044 0532 0130 00, card 4111 1111 1111 1111" \
    -annotate +80+220 "Call +49 30 1234567$n before Friday; key sk_live_51H8kzLq2e$n" \
    -pointsize 16 -annotate +80+300 "Build $n finished in 12.4 s: 3 warnings, 0 errors, 1842 tests passed" \
    -annotate +80+340 "/home/anna/projects/velmora/build-rel/tests/velmora_cli_tests --gtest_filter=Cli*" \
    "$qr" -geometry +1400+500 -composite "PNG24:$T/shots/shot $n.png"
done
echo '{"pictures": []}' >"$T/none.json"

# batch NAME DIR ARGS...: runs the batch over DIR's pictures on the two
# cores; prints pictures a minute.
batch() {
  local name=$1 dir=$2
  shift 2
  rm -rf "$T/out"
  local count start end
  count=$(find "$dir" -type f | wc -l)
  start=$(date +%s.%N)
  find "$dir" -type f | sort | taskset -c "$CPUS" "$VELMORA" "$@" --jobs 2 --quiet --output "$T/out" - ||
    [ $? = 1 ]
  end=$(date +%s.%N)
  awk -v n="$count" -v s="$start" -v e="$end" -v name="$name" \
    'BEGIN { printf "%-44s %6.1f pictures a minute (%d in %.1f s)\n", name, n * 60 / (e - s), n, e - s }'
}

echo "on cores $CPUS:"
photos_base=$(batch "6 MP photos, no search (baseline)" "$T/photos" --hide none --frames "$T/none.json")
echo "$photos_base"
photos=$(batch "6 MP photos, --hide faces --style fill" "$T/photos" --hide faces --style fill)
echo "$photos"
shots_base=$(batch "1920x1080 screenshots, no search (baseline)" "$T/shots" --hide none --frames "$T/none.json")
echo "$shots_base"
shots=$(batch "1920x1080 screenshots, --hide $SHOT_KINDS" "$T/shots" --hide "$SHOT_KINDS")
echo "$shots"
rate() { awk '{ print $(NF-7) }' <<<"$1"; }
awk -v a="$(rate "$photos")" -v b="$(rate "$photos_base")" -v c="$(rate "$shots")" -v d="$(rate "$shots_base")" \
  'BEGIN { printf "search costs: photos %.2f x the baseline time, screenshots %.2f x\n", b / a, d / c }'

# peak KINDS PICTURE [JOBS]: the maximum resident set in KiB.
peak() {
  local kinds=$1 picture=$2 jobs=${3:-1}
  rm -rf "$T/out"
  /usr/bin/time -v taskset -c "$CPUS" "$VELMORA" --hide "$kinds" --style fill --jobs "$jobs" --quiet \
    --output "$T/out" "$picture" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
}
convert -size 16x16 xc:gray "$T/tiny.png"
for kinds in faces "$SHOT_KINDS"; do
  if [ "$kinds" = faces ]; then pic="$T/photos/photo 0.jpg" w=3000 h=2000; else pic="$T/shots/shot 0.png" w=1920 h=1080; fi
  tiny=$(peak "$kinds" "$T/tiny.png")
  one=$(peak "$kinds" "$pic")
  awk -v t="$tiny" -v o="$one" -v w="$w" -v h="$h" -v k="$kinds" 'BEGIN {
    size = w * h * 4 / 1024
    printf "peak, one job, --hide %s on %dx%d: %.0f MiB; on 16x16: %.0f MiB; the picture'"'"'s share %.2f x its 32-bit size\n",
      k, w, h, o / 1024, t / 1024, (o - t) / size }'
done
# Without a search: what reading, composing and writing hold.
for style in fill blur surroundings; do
  bare=$(
    rm -rf "$T/out"
    /usr/bin/time -v taskset -c "$CPUS" "$VELMORA" --hide none --frames "$T/none.json" --style "$style" --outside \
      --jobs 1 --quiet --output "$T/out" "$T/photos/photo 0.jpg" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
  )
  bare0=$(
    rm -rf "$T/out"
    /usr/bin/time -v taskset -c "$CPUS" "$VELMORA" --hide none --frames "$T/none.json" --style "$style" --outside \
      --jobs 1 --quiet --output "$T/out" "$T/tiny.png" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
  )
  awk -v t="$bare0" -v o="$bare" -v s="$style" 'BEGIN {
    size = 3000 * 2000 * 4 / 1024
    printf "peak, one job, no search, --style %s --outside on 3000x2000: %.0f MiB; the picture'"'"'s share %.2f x its 32-bit size\n",
      s, o / 1024, (o - t) / size }'
done
# The detectors' own memory hardly grows with the picture (faces are looked
# for on a copy of at most 1800 pixels a side): a 24-megapixel photo, with
# the style that holds the most (a hidden copy beside the output).
convert "$T/src0.jpg" -resize '6000x4000!' -quality 90 "$T/big.jpg"
for style in fill blur; do
  big=$(
    rm -rf "$T/out"
    /usr/bin/time -v taskset -c "$CPUS" "$VELMORA" --hide faces --style "$style" --jobs 1 --quiet --output "$T/out" \
      "$T/big.jpg" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
  )
  awk -v t="$(peak faces "$T/tiny.png")" -v o="$big" -v s="$style" 'BEGIN {
    size = 6000 * 4000 * 4 / 1024
    printf "peak, one job, --hide faces --style %s on 6000x4000: %.0f MiB; the picture'"'"'s share %.2f x its 32-bit size\n",
      s, o / 1024, (o - t) / size }'
done
two=$(
  rm -rf "$T/out"
  find "$T/photos" -type f | sort | /usr/bin/time -v taskset -c "$CPUS" "$VELMORA" --hide faces --style fill --jobs 2 \
    --quiet --output "$T/out" - 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }'
)
tiny=$(peak faces "$T/tiny.png")
awk -v t="$tiny" -v o="$two" 'BEGIN {
  size = 3000 * 2000 * 4 / 1024
  printf "peak, two jobs over the 100 photos: %.0f MiB; per job beyond the program: %.2f x a photo'"'"'s 32-bit size\n",
    o / 1024, (o - t) / 2 / size }'
