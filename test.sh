#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/ and runs them all with ctest.
# With no ctest arguments and clang installed, each fuzz target first runs
# for 20 seconds over its seed corpus (scripts/fuzz.sh, build-fuzz/), with
# a fixed seed so that a finding shows again when the run is repeated, and so
# that ctest's summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}" "${VELMORA_TEST_PKGS[@]}"
velmora_build build-test Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
if [ $# -eq 0 ]; then
  scripts/fuzz.sh -t 20 -s 1
fi
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j2 "$@"
