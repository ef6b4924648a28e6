#!/usr/bin/env bash
# Installs what is missing, builds build/velmora in Release and starts it.
# Usage: ./run.sh [picture]
# The program starts in the folder the command was typed in, so a picture
# named relative to it is found there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(
  cd "$here"
  . scripts/setup.sh
  velmora_ensure_packages "${VELMORA_RUNTIME_PKGS[@]}"
  velmora_build build Release
)
# The window needs a display; --help, --version and the command-line modes
# do not.
case "${1:-}" in
  --help | -h | --version | --hide | --check) exec "$here/build/velmora" "$@" ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "velmora: no display found (DISPLAY is not set); start it from a desktop session." >&2
  exit 1
fi
exec "$here/build/velmora" "$@"
