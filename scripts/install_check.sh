#!/usr/bin/env bash
# Tries the README's commands on a clean system of one release, as a new
# user would, and the Debian package made there.
#
# A minimal system of RELEASE (debootstrap) is made once and kept in
# $VELMORA_CHROOT_CACHE (default /var/cache/velmora); every step works on a
# fresh copy of it, so nothing of an earlier run or of this machine can hide
# a missing package:
#   1. this checkout's files copied in; `./run.sh pic.png` must show a window
#      titled "pic.png - Velmora" (then it is closed through its menu), and
#      `./test.sh` must pass;
#   2. in a second copy, scripts/package.sh makes the .deb;
#   3. in a third, `apt install ./velmora_*.deb`, then `velmora pic.png` and
#      `velmora pic.tif` must each open their window.
# For testing (the next Debian release) only step 1's ./run.sh is tried: the
# program must build and open the picture there.
# The X server (Xvfb) and xdotool of steps 1 and 3 run on this machine and
# reach the program through the X socket. Needs root (debootstrap, chroot,
# mount). Takes from a quarter of an hour to an hour a release. The steps'
# logs are kept in $VELMORA_CHROOT_CACHE/logs-RELEASE/.
#
# Usage: scripts/install_check.sh [RELEASE] [path/to/velmora_*.deb]
#   RELEASE: bookworm (default), trixie, testing, noble
#   With a .deb, steps 1 and 2 are skipped and that package is installed.
#   STEPS="run test package install" chooses steps (default: all of them).
# Mirrors: Debian's releases come from the Debian mirror this machine's apt
# uses (or $VELMORA_DEBIAN_MIRROR); Ubuntu's from $VELMORA_UBUNTU_MIRROR,
# with its `universe` component, which the build needs. No mirror is written
# here. VELMORA_APT_IGNORE_VALID_UNTIL=1 lets apt take a snapshot mirror
# whose Release files are past their date (signatures are still checked).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

[ "$(id -u)" -eq 0 ] || { echo "install_check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
velmora_ensure_packages "${VELMORA_CHROOT_PKGS[@]}" xvfb xdotool imagemagick

RELEASE=bookworm
case "${1:-}" in
  bookworm | trixie | testing | noble) RELEASE=$1; shift ;;
esac
DEB=${1:-}
if [ -n "$DEB" ]; then
  [ -f "$DEB" ] || { echo "install_check: no package at '$DEB'" >&2; exit 1; }
  DEB=$(realpath "$DEB")
fi
STEPS=${STEPS:-run test package install}
[ "$RELEASE" = testing ] && STEPS=run
[ -n "$DEB" ] && STEPS=install
has_step() { case " $STEPS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

CACHE=${VELMORA_CHROOT_CACHE:-/var/cache/velmora}
# The mirror this machine's own apt uses for Debian (its sources lists).
machine_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:\/\//) { print $i; exit } }' "$f"
  done | grep -m1 -i debian || true
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk 'tolower($1) == "uris:" { print $2; exit }' "$f"
  done | grep -m1 -i debian | grep -v -i security || true
}
DEBOOTSTRAP_ARGS=(--variant=minbase)
if [ "$RELEASE" = noble ]; then
  MIRROR=${VELMORA_UBUNTU_MIRROR:-}
  [ -n "$MIRROR" ] || {
    echo "install_check: set VELMORA_UBUNTU_MIRROR to an Ubuntu archive this machine reaches" >&2
    exit 1
  }
  DEBOOTSTRAP_ARGS+=(--components=main,universe)
  # Debian's debootstrap may not know the release by name yet; its script
  # for every Ubuntu release is the same one. Ubuntu's archive key must be
  # on this machine (Debian's ubuntu-keyring, or $VELMORA_UBUNTU_KEYRING):
  # nothing is installed from an archive whose signature is not checked.
  SCRIPT=/usr/share/debootstrap/scripts/noble
  [ -e "$SCRIPT" ] || SCRIPT=/usr/share/debootstrap/scripts/gutsy
  KEYRING=${VELMORA_UBUNTU_KEYRING:-/usr/share/keyrings/ubuntu-archive-keyring.gpg}
  [ -s "$KEYRING" ] || {
    echo "install_check: no Ubuntu archive key at $KEYRING (install ubuntu-keyring or set VELMORA_UBUNTU_KEYRING)" >&2
    exit 1
  }
  DEBOOTSTRAP_ARGS+=(--keyring="$KEYRING")
else
  MIRROR=${VELMORA_DEBIAN_MIRROR:-$(machine_mirror | head -n 1)}
  [ -n "$MIRROR" ] || {
    echo "install_check: no Debian mirror in this machine's apt sources; set VELMORA_DEBIAN_MIRROR" >&2
    exit 1
  }
  SCRIPT=
fi
BASE=$CACHE/$RELEASE-minbase
mkdir -p "$CACHE/apt-archives-$RELEASE/partial"

if [ ! -e "$BASE/.velmora-complete" ]; then
  echo "install_check: making a clean $RELEASE in $BASE (once; a few minutes)"
  rm -rf "$BASE.new"
  debootstrap "${DEBOOTSTRAP_ARGS[@]}" "$RELEASE" "$BASE.new" "$MIRROR" $SCRIPT
  if [ "$RELEASE" = noble ]; then
    echo "deb $MIRROR noble main universe" >"$BASE.new/etc/apt/sources.list"
  fi
  touch "$BASE.new/.velmora-complete"
  rm -rf "$BASE"
  mv "$BASE.new" "$BASE"
fi

WORK=$(mktemp -d /var/tmp/velmora-install-check.XXXXXX)
MOUNTS=()
XVFB_PID= APP_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  local i
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTS[i]}" 2>/dev/null || true; done
  # The steps' logs stay for whoever looks; the systems go, once nothing
  # is mounted in them any more.
  mkdir -p "$CACHE/logs-$RELEASE" && cp "$WORK"/*.log "$CACHE/logs-$RELEASE/" 2>/dev/null || true
  if ! grep -q " $WORK" /proc/mounts; then rm -rf "$WORK"; fi
}
trap cleanup EXIT
fail() { echo "install_check: $RELEASE: FAIL: $*" >&2; exit 1; }
say() { echo "install_check: $RELEASE: $*"; }
in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
bind() { mkdir -p "$ROOT$2"; mount --bind "$1" "$ROOT$2"; MOUNTS+=("$ROOT$2"); }
# fresh_root NAME: a fresh copy of the clean system, ready for apt.
fresh_root() {
  ROOT=$WORK/$1
  cp -a "$BASE" "$ROOT"
  mount -t proc proc "$ROOT/proc"; MOUNTS+=("$ROOT/proc")
  bind /dev /dev
  bind /dev/pts /dev/pts
  mkdir -p "$ROOT/dev/shm"; mount -t tmpfs tmpfs "$ROOT/dev/shm"; MOUNTS+=("$ROOT/dev/shm")
  bind /sys /sys
  # Downloads are kept between runs; the system itself is fresh each time.
  bind "$CACHE/apt-archives-$RELEASE" /var/cache/apt/archives
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
  # A frozen snapshot of the archive has Release files past their date; the
  # signatures are still checked.
  if [ -n "${VELMORA_APT_IGNORE_VALID_UNTIL:-}" ]; then
    echo 'Acquire::Check-Valid-Until "false";' >"$ROOT/etc/apt/apt.conf.d/99velmora-snapshot"
  fi
  local status=0
  in_root apt-get update -q >"$WORK/$1-apt-update.log" 2>&1 || status=$?
  if grep -q 'is expired' "$WORK/$1-apt-update.log"; then
    grep 'is expired' "$WORK/$1-apt-update.log" >&2
    fail "the mirror's Release file has expired (a snapshot?); VELMORA_APT_IGNORE_VALID_UNTIL=1 tries it anyway"
  fi
  [ "$status" = 0 ] || { cat "$WORK/$1-apt-update.log" >&2; fail "apt-get update"; }
}
# copy_tree: this checkout's files (what git tracks and would track; build
# folders are ignored) into /src/velmora, with the shared test data beside
# it. Without git, the tree is copied as it is, less its build folders.
copy_tree() {
  mkdir -p "$ROOT/src/velmora"
  if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$ROOT/src/velmora"
  else
    tar -cf - --exclude='./build*' . | tar -xf - -C "$ROOT/src/velmora"
  fi
  if [ -d ../shared ]; then cp -a ../shared "$ROOT/src/shared"; fi
}
# timed NAME COMMAND...: runs COMMAND in the chroot's tree, its output in
# $WORK/NAME.log; says how long it took.
timed() {
  local name=$1 start=$SECONDS; shift
  if in_root sh -c "cd /src/velmora && $*" >"$WORK/$name.log" 2>&1; then
    say "$name: ok in $((SECONDS - start)) s"
  else
    tail -n 60 "$WORK/$name.log" >&2
    fail "$name (after $((SECONDS - start)) s)"
  fi
}

start_x() {
  [ -n "$XVFB_PID" ] && return 0
  mkdir -p /tmp/.X11-unix
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
  [ -s "$WORK/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$WORK/display")
}
picture() {  # picture FOLDER: pic.png and pic.tif there
  convert -size 320x240 gradient:'#2060c0-#f0c020' "$1/pic.png"
  convert "$1/pic.png" -compress lzw "$1/pic.tif"
}

# open_picture COMMAND NAME: COMMAND NAME in the chroot's /tmp must show
# "NAME - Velmora", which then ends through its File menu with status 0.
open_picture() {
  local command=$1 name=$2 id= status=0 limit=$3
  start_x
  bind /tmp/.X11-unix /tmp/.X11-unix
  mkdir -p "$ROOT/run/velmora" && chmod 700 "$ROOT/run/velmora"
  in_root DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/velmora QT_QPA_PLATFORM=xcb \
    sh -c "cd /tmp && exec $command $name" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  local end=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$end" ]; do
    id=$(xdotool search --onlyvisible --name "^${name//./\\.} - Velmora\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    kill -0 "$APP_PID" 2>/dev/null || { tail -n 60 "$WORK/app.log" >&2; fail "$command $name ended before its window showed"; }
    sleep 0.2
  done
  [ -n "$id" ] || { tail -n 60 "$WORK/app.log" >&2; fail "no window titled '$name - Velmora'"; }
  say "$command $name shows \"$(xdotool getwindowname "$id")\""
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  sleep 0.3
  xdotool key alt+f; sleep 0.7
  xdotool key x
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "$command $name did not end through its menu"
  wait "$APP_PID" || status=$?
  APP_PID=
  [ "$status" = 0 ] || { tail -n 60 "$WORK/app.log" >&2; fail "$command $name ended with status $status"; }
  umount -l "$ROOT/tmp/.X11-unix" 2>/dev/null || true
}

if has_step run || has_step test; then
  fresh_root tree
  copy_tree
  if has_step run; then
    picture "$ROOT/tmp"
    # The build happens in ./run.sh, before the window: up to an hour.
    start=$SECONDS
    open_picture /src/velmora/run.sh pic.png 3600
    say "./run.sh pic.png: ok in $((SECONDS - start)) s"
    # Warnings about the project's own code fail the check, at its end, so
    # that the other steps still run.
    if grep -E 'warning:' "$WORK/app.log" | grep -q '^/src/velmora/'; then
      grep -E 'warning:' "$WORK/app.log" | grep '^/src/velmora/' | sort -u | head -n 20 >&2
      WARNED=1
      say "the build warns about the project's own code (above)"
    fi
  fi
  if has_step test; then
    timed test.sh ./test.sh
    say "$(grep -E 'tests passed' "$WORK/test.sh.log" | tail -n 1)"
  fi
fi

if has_step package; then
  fresh_root build
  copy_tree
  timed package.sh scripts/package.sh
  DEB=$ROOT/src/velmora/$(tail -n 1 "$WORK/package.sh.log" | sed 's:^/src/velmora/::')
  [ -f "$DEB" ] || { tail -n 20 "$WORK/package.sh.log" >&2; fail "no package made"; }
  say "made $(basename "$DEB"): $(dpkg-deb -f "$DEB" Depends)"
fi

if has_step install; then
  [ -n "$DEB" ] || fail "no package to install"
  fresh_root install
  cp "$DEB" "$ROOT/tmp/"
  picture "$ROOT/tmp"
  say "apt install ./$(basename "$DEB")"
  in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y ./$(basename "$DEB")" \
    >"$WORK/apt-install.log" 2>&1 || { tail -n 40 "$WORK/apt-install.log" >&2; fail "apt install"; }
  in_root dpkg-query -W -f='${Status}\n' velmora | grep -q 'install ok installed' || fail "velmora is not installed"
  in_root sh -c 'command -v velmora' >/dev/null || fail "velmora is not on the PATH"
  for f in /usr/share/applications/example.velmora.Velmora.desktop \
    /usr/share/metainfo/example.velmora.Velmora.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/velmora.png /usr/share/icons/hicolor/256x256/apps/velmora.png; do
    [ -s "$ROOT$f" ] || fail "$f is not installed"
  done
  [ -n "$(in_root fc-list :lang=ja 2>/dev/null | head -n 1)" ] || fail "no Japanese font came with the package"
  open_picture velmora pic.png 60
  open_picture velmora pic.tif 60
fi
[ -z "${WARNED:-}" ] || fail "the build warned about the project's own code"
say "ok"
