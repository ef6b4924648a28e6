#!/usr/bin/env bash
# Builds the Debian package: installs what is missing, builds build/ in
# Release and runs cpack there. Prints the path of the .deb it made.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}" "${VELMORA_PACKAGE_PKGS[@]}"
velmora_build build Release
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log >&2; exit 1; }
deb=$(ls -t build/velmora_*.deb | head -n 1)
echo "$PWD/$deb"
