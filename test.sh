#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/ and runs them all with ctest.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}" "${VELMORA_TEST_PKGS[@]}"
velmora_build build-test Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure -j2 "$@"
