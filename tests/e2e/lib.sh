# Shared helpers for the end-to-end tests: a private X server, a private home,
# the built program started in it, and small checks.
#
# Every step waits for the condition it needs (a window, the focus, a title,
# a file, what the screen shows), polling with generous limits, never for a
# fixed time: the tests must pass while other work keeps the cores busy.
set -euo pipefail

VELMORA=${1:?usage: $0 path/to/velmora}
E2E_TMP=$(mktemp -d /tmp/velmora-e2e.XXXXXX)
export HOME=$E2E_TMP/home XDG_CONFIG_HOME=$E2E_TMP/home/.config XDG_RUNTIME_DIR=$E2E_TMP/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_AUTO_SCREEN_SCALE_FACTOR=0
# Qt 6.8 asks the desktop portal over D-Bus for the accent colour at start;
# with no session bus to answer (as here) the call's watcher is never freed
# and LeakSanitizer fails the program at exit for Qt's own leak. The tests
# have no portal to ask, so Qt is told not to.
export QT_NO_XDG_DESKTOP_PORTAL=1
SETTINGS=$XDG_CONFIG_HOME/Brindlewick/Velmora.conf
XVFB_PID= APP_PID=
APP_ARGS=()
# Seconds any one condition may take to come true on a loaded machine.
E2E_LIMIT=${E2E_LIMIT:-60}

e2e_cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ -n "${E2E_KEEP:-}" ] || rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# fail WHY: ends the test; what the program last printed (a sanitizer's
# report among it) goes with the reason.
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$E2E_TMP/app.log" ]; then
    echo "--- the program's output (last 200 lines) ---" >&2
    tail -n 200 "$E2E_TMP/app.log" >&2
  fi
  exit 1
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails the
# test with WHAT when SECONDS pass first.
wait_for() {
  local limit=$1 what=$2; shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

start_x() {
  local fd_file=$E2E_TMP/display
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  XVFB_PID=$!
  wait_for "$E2E_LIMIT" "Xvfb to start" test -s "$fd_file"
  export DISPLAY=:$(cat "$fd_file")
}

# X tools: Xvfb refuses an occasional connection made at the same moment as
# another client's; one retry covers it. (Searches that find nothing also
# fail, so only actions go through here.)
x() { xdotool "$@" 2>/dev/null || { sleep 0.2; xdotool "$@"; }; }

# start_app [args...]: starts the program (see wait_window for the window).
# start_app ARGS...: starts the program and returns once it has a window of
# its own or has ended. A start the X server refused ("could not connect to
# display", seen on busy machines) is tried again, a few times at most; this
# happens here, in the calling shell, so that APP_PID always names the
# program that runs.
start_app() {
  local tries=0 end
  while :; do
    "$VELMORA" "$@" >"$E2E_TMP/app.log" 2>&1 &
    APP_PID=$!
    end=$((SECONDS + E2E_LIMIT))
    while app_alive && [ "$SECONDS" -lt "$end" ] &&
      [ -z "$(xdotool search --pid "$APP_PID" 2>/dev/null | head -n 1)" ]; do
      sleep 0.05
    done
    if ! app_alive && [ "$tries" -lt 3 ] && grep -q "could not connect to display" "$E2E_TMP/app.log"; then
      tries=$((tries + 1))
      wait "$APP_PID" 2>/dev/null || true
      echo "note: the X server refused the program's connection; starting it again" >&2
      continue
    fi
    return 0
  done
}

app_alive() { kill -0 "$APP_PID" 2>/dev/null; }

find_window() {
  xdotool search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$" 2>/dev/null | head -n 1 || true
}

# wait_window TITLE: prints the window id once a window with exactly this title shows.
wait_window() {
  local title=$1 id end=$((SECONDS + E2E_LIMIT))
  while [ "$SECONDS" -lt "$end" ]; do
    id=$(find_window "$title")
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    if ! app_alive; then
      cat "$E2E_TMP/app.log" >&2
      fail "program ended while waiting for '$title'"
    fi
    sleep 0.1
  done
  xdotool search --name '.' getwindowname %@ >&2 2>/dev/null || true
  fail "no window titled '$title'"
}

# wait_exit: waits for the program to end; its status goes into EXIT_STATUS.
wait_exit() {
  EXIT_STATUS=0
  local end=$((SECONDS + E2E_LIMIT))
  while app_alive && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  app_alive && fail "program did not end"
  wait "$APP_PID" || EXIT_STATUS=$?
  APP_PID=
}

focused_window() { xdotool getwindowfocus 2>/dev/null || true; }
has_focus() { [ "$(focused_window)" = "$1" ]; }

# focus WINDOW: gives it the keyboard focus and waits until it has it.
focus() {
  local end=$((SECONDS + E2E_LIMIT))
  until has_focus "$1"; do
    [ "$SECONDS" -lt "$end" ] || fail "window $1 never got the focus"
    xdotool windowfocus "$1" 2>/dev/null || true
    sleep 0.1
  done
}

# wait_dialog_focus MAIN: waits until a window of the program other than MAIN
# (a dialog or message box) has the keyboard focus; prints its id.
wait_dialog_focus() {
  local main=$1 id end=$((SECONDS + E2E_LIMIT))
  while [ "$SECONDS" -lt "$end" ]; do
    id=$(focused_window)
    if [ -n "$id" ] && [ "$id" != "$main" ] && [ "$id" != 1 ] &&
       xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | grep -qx "$id"; then
      echo "$id"; return 0
    fi
    app_alive || fail "program ended while waiting for a dialog"
    sleep 0.1
  done
  fail "no dialog took the focus"
}

# Visible windows of the program: the main window, dialogs, open menus.
window_count() { xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }

more_windows_than() { [ "$(window_count)" -gt "$1" ]; }
at_most_windows() { [ "$(window_count)" -le "$1" ]; }
wait_more_windows() {  # wait_more_windows COUNT: until more than COUNT show
  wait_for "$E2E_LIMIT" "a menu or dialog to open" more_windows_than "$1"
}
wait_windows_back() {  # wait_windows_back COUNT: until no more than COUNT show
  wait_for "$E2E_LIMIT" "the menu or dialog to close" at_most_windows "$1"
}
# open_menu KEY: presses KEY (alt+f) and waits for the menu to show.
open_menu() {
  local before
  before=$(window_count)
  x key "$1"
  wait_more_windows "$before"
}

# alike A B: two grabs of the same part of the screen show the same thing,
# up to a few pixels that text drawn again after a new layout may smooth
# differently (seen on Ubuntu 24.04); a different text differs in hundreds.
alike() {
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  n=$(printf '%s\n' "$n" | awk 'NR == 1 && $1 ~ /^[0-9.e+]+$/ { printf "%d", $1 }')
  [ -n "$n" ] && [ "$n" -le 8 ]
}

shot() { import -window root "$1" 2>/dev/null || { sleep 0.2; import -window root "$1"; }; }

IMGTOOL=${2:-}
img() { [ -n "$IMGTOOL" ] || fail "no picture tool given"; "$IMGTOOL" "$@"; }

# exit_by_menu WINDOW: File ▸ アプリケーションの終了, then the program must end
# with status 0.
exit_by_menu() {
  focus "$1"
  open_menu alt+f
  x key x
  wait_exit
  [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
}

# The program's resident memory now and at its peak, in KiB.
app_rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$APP_PID/status" 2>/dev/null || echo 0; }
app_peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$APP_PID/status" 2>/dev/null || echo 0; }
