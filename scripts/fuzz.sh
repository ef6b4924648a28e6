#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one
# over its seed corpus (fuzz/corpus/<name>/) for a while.
#   scripts/fuzz.sh [-t SECONDS] [-r RUNS] [-s SEED] [-o OUTDIR] [target...]
# A run stops after SECONDS (default 20) or RUNS executions, whichever comes
# first. A SEED makes the run repeat itself on the same machine (the default
# is a new one each run). New inputs go to OUTDIR/<name>/ (default: a
# temporary folder, removed afterwards); the seeds in the repository are
# never changed. Exits non-zero when a target finds a crash, a leak, a
# timeout or runs out of memory; the input that did it is left in OUTDIR (or
# build-fuzz/findings/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=20 runs=-1 seed=0 outdir=
while getopts t:r:s:o: opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    s) seed=$OPTARG ;;
    o) outdir=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(exif decode clipboard_blocks uri_list frames_file)

command -v clang++ >/dev/null 2>&1 || { echo "fuzz: clang++ not installed, skipped"; exit 0; }
. scripts/setup.sh
# clang finds OpenMP (the recogniser's threads) only in LLVM's runtime of its
# own version.
omp=libomp-$(clang++ -dumpversion | cut -d. -f1)-dev
apt-cache show "$omp" >/dev/null 2>&1 || omp=libomp-dev
velmora_ensure_packages "$omp" || { echo "fuzz: skipped: clang needs $omp, which could not be installed"; exit 0; }
mkdir -p build-fuzz
if ! CXX=clang++ velmora_build build-fuzz RelWithDebInfo -DVELMORA_FUZZ=ON >build-fuzz/build.log 2>&1; then
  echo "fuzz: skipped: the build with clang failed (build-fuzz/build.log: $(grep -m1 -iE 'error' build-fuzz/build.log || tail -n 1 build-fuzz/build.log))"
  exit 0
fi

keep=1
if [ -z "$outdir" ]; then outdir=$(mktemp -d /tmp/velmora-fuzz.XXXXXX); keep=0; fi
findings=build-fuzz/findings
mkdir -p "$findings"
export QT_QPA_PLATFORM=offscreen
# A smaller quarantine than the sanitizer's 256 MB: with the default, nearly
# every allocation lands on memory not touched for a long time, and the page
# faults cost more than the input's own work (1.5-2.7 times the executions
# per second here). Freed memory is still held back long enough to catch a
# use after free within one input. The caller's own options come last and win.
export ASAN_OPTIONS="quarantine_size_mb=16:malloc_context_size=8${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Leaks inside system libraries that no caller can free: fuzz/lsan.supp.
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$outdir/$t"
  log=$outdir/$t.log
  # A wall-clock limit per input: generous, as a niced run on a busy machine
  # can wait many seconds for a core. Decoding is slow per input; keep its
  # inputs to a size pictures' headers need.
  extra=()
  [ "$t" = decode ] && extra=(-max_len=65536)
  [ -f "fuzz/$t.dict" ] && extra+=(-dict="fuzz/$t.dict")
  if build-fuzz/fuzz/${t}_fuzz -max_total_time="$seconds" -runs="$runs" -seed="$seed" -timeout=120 -rss_limit_mb=2560 \
       -artifact_prefix="$findings/$t-" -print_final_stats=1 "${extra[@]}" \
       "$outdir/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in" \
         "$(grep -E '^Done [0-9]+ runs' "$log" | sed 's/.* in //'), no finding"
  else
    status=1
    echo "fuzz $t: FINDING (log: $log)"; grep -E 'ERROR|SUMMARY' "$log" | head -5
    keep=1
  fi
done
[ "$keep" = 1 ] || rm -rf "$outdir"
exit $status
