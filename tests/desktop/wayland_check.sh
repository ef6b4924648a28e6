#!/usr/bin/env bash
# The program on a Wayland desktop: a headless Weston (no screen, no input
# devices) runs as the compositor, the program starts with a picture on
# Qt's Wayland platform, and the check sees, from the compositor's side,
# the window titled after the picture with the desktop entry's app id and
# the picture itself, unchanged at 100 %, in the compositor's screenshot.
# Skipped (exit 77) only where Weston or Qt's Wayland plugin is missing.
# Usage: wayland_check.sh path/to/velmora path/to/velmora_imgtool
set -euo pipefail
VELMORA=$(realpath "${1:?usage: $0 velmora imgtool}")
IMGTOOL=$(realpath "${2:?usage: $0 velmora imgtool}")
for tool in weston weston-screenshooter; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs weston)"; exit 77; }
done
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-*.so >/dev/null 2>&1 ||
  { echo "SKIP: Qt's Wayland platform plugin is not installed (qt6-wayland)"; exit 77; }

TMP=$(mktemp -d /tmp/velmora-wayland.XXXXXX)
WESTON_PID= APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$WESTON_PID" ] && kill "$WESTON_PID" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- weston:" >&2; tail -n 20 "$TMP/weston.log" >&2 || true
  echo "--- program:" >&2; grep -v '^\[' "$TMP/app.log" | tail -n 20 >&2 || true
  exit 1
}

export HOME=$TMP/home XDG_CONFIG_HOME=$TMP/home/.config XDG_RUNTIME_DIR=$TMP/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
export WAYLAND_DISPLAY=velmora-wayland-$$

# --use-pixman: the headless backend draws nothing otherwise, and there would
# be no screenshot. --debug: lets weston-screenshooter take one.
weston --backend=headless-backend.so --use-pixman --debug --idle-time=0 \
  --width=1024 --height=768 --socket="$WAYLAND_DISPLAY" >"$TMP/weston.log" 2>&1 &
WESTON_PID=$!
for _ in $(seq 300); do
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
  kill -0 "$WESTON_PID" 2>/dev/null || fail "weston ended at start"
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || fail "weston made no socket"

"$IMGTOOL" make 240 180 "$TMP/pic.png"
# WAYLAND_DEBUG logs every request the program sends the compositor.
(cd "$TMP" && QT_QPA_PLATFORM=wayland QT_SCALE_FACTOR=1 WAYLAND_DEBUG=client \
  exec "$VELMORA" pic.png) >"$TMP/app.log" 2>&1 &
APP_PID=$!

wait_for() {  # wait_for WHAT COMMAND...: up to 60 s, while the program runs
  local what=$1; shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for $what"
    sleep 0.1
  done
  fail "no $what"
}
wait_for 'window title "pic.png - Velmora"' grep -q 'set_title("pic.png - Velmora")' "$TMP/app.log"
grep -q 'set_app_id("example.velmora.Velmora")' "$TMP/app.log" || fail "the app id is not the desktop entry's name"

shown() {
  rm -f "$TMP"/shot/*.png
  mkdir -p "$TMP/shot"
  (cd "$TMP/shot" && weston-screenshooter >/dev/null 2>&1) || return 1
  local shot
  shot=$(ls "$TMP"/shot/*.png 2>/dev/null | head -n 1)
  [ -n "$shot" ] && "$IMGTOOL" find "$shot" "$TMP/pic.png" >"$TMP/where"
}
wait_for "picture on the compositor's screen" shown
echo "wayland_check: ok (window \"pic.png - Velmora\", picture shown at $(cat "$TMP/where"))"
