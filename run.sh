#!/usr/bin/env bash
# Installs what is missing, builds build/velmora in Release and starts it.
# Usage: ./run.sh [picture]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}"
velmora_build build Release
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "velmora: no display found (DISPLAY is not set); start it from a desktop session." >&2
  exit 1
fi
exec build/velmora "$@"
