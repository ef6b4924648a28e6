#!/usr/bin/env bash
# Builds the tests that drive the worker thread with ThreadSanitizer in
# build-tsan/ and runs them: Save As, Copy and the whole-picture blur while
# the window repaints, with a drop, a resize, commands and clipboard
# requests arriving during each step, and the view's painting, updates and
# commands (which start blurs). Exits non-zero on any report.
#   scripts/tsan.sh [extra gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}" "${VELMORA_TEST_PKGS[@]}"
dir=build-tsan
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=ON -DVELMORA_TSAN=ON "${launcher[@]}"
fi
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
cmake --build "$dir" --target velmora_app_tests velmora_transfer_tests velmora_view_tests

home=$(mktemp -d /tmp/velmora-tsan.XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen
export VELMORA_TESTDATA=$PWD/../shared/testdata
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 exitcode=66 suppressions=$PWD/tests/tsan.supp"
status=0
run() {
  echo "== $*"
  "$@" || status=1
}
run "$dir/tests/velmora_app_tests" --gtest_filter="Busy*${1:+:$1}"
# (The copy test that runs itself again under a refusing allocator needs
# AddressSanitizer's allocator; it is left out here.)
run "$dir/tests/velmora_transfer_tests" --gtest_filter="Copy.*:PasteDrop*-Copy.WithoutMemoryForTheBlurNothingLeavesAsIfBlurred"
run "$dir/tests/velmora_view_tests" --gtest_filter="ViewPaint.*:ViewUpdate.*:ViewCommands.*"
[ "$status" = 0 ] && echo "tsan: clean" || echo "tsan: FAILED (see the reports above)"
exit "$status"
