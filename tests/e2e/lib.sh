# Shared helpers for the end-to-end tests: a private X server, a private home,
# the built program started in it, and small checks.
set -euo pipefail

VELMORA=${1:?usage: $0 path/to/velmora}
E2E_TMP=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
export HOME=$E2E_TMP/home XDG_CONFIG_HOME=$E2E_TMP/home/.config XDG_RUNTIME_DIR=$E2E_TMP/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0
SETTINGS=$XDG_CONFIG_HOME/Brindlewick/Velmora.conf
XVFB_PID= APP_PID=

e2e_cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

start_x() {
  local fd_file=$E2E_TMP/display
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  [ -s "$fd_file" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$fd_file")
}

# start_app [args...]: starts the program and waits for its main window.
start_app() {
  "$VELMORA" "$@" >"$E2E_TMP/app.log" 2>&1 &
  APP_PID=$!
}

# wait_window TITLE: prints the window id once a window with exactly this title shows.
wait_window() {
  local title=$1 id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$APP_PID" 2>/dev/null || { cat "$E2E_TMP/app.log" >&2; fail "program ended while waiting for '$title'"; }
    sleep 0.1
  done
  xdotool search --name '.' getwindowname %@ >&2 2>/dev/null || true
  fail "no window titled '$title'"
}

# wait_exit: waits for the program to end; its status goes into EXIT_STATUS.
wait_exit() {
  EXIT_STATUS=0
  for _ in $(seq 200); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "program did not end"
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }

shot() { import -window root "$1"; }

IMGTOOL=${2:-}
img() { [ -n "$IMGTOOL" ] || fail "no picture tool given"; "$IMGTOOL" "$@"; }

# exit_by_menu WINDOW: File ▸ アプリケーションの終了, then the program must end
# with status 0.
exit_by_menu() {
  focus "$1"
  xdotool key alt+f; sleep 0.7
  xdotool key x
  wait_exit
  [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
}
