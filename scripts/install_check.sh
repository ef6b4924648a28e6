#!/usr/bin/env bash
# Builds the Debian package on a clean Debian 12, installs it on another
# clean Debian 12 and starts it there.
#
# A minimal Debian 12 (debootstrap, from the Debian mirror this machine's apt
# uses, or $VELMORA_DEBIAN_MIRROR) is made once and
# kept in $VELMORA_CHROOT_CACHE (default /var/cache/velmora); every step works
# on a fresh copy of it, so nothing of an earlier run or of this machine can
# hide a missing package. In a first copy, the README's command
# scripts/package.sh installs what the build needs and makes the .deb from
# this checkout's files. In a second copy: `apt install ./velmora_*.deb`,
# then `velmora pic.png` and `velmora pic.tif` must each open a window titled
# after the picture. The X server (Xvfb) and xdotool run on this machine and
# reach the program through the X socket, so that copy holds only the
# package and what it pulled in. Needs root (debootstrap, chroot, mount).
#
# Usage: scripts/install_check.sh [path/to/velmora_*.deb]
#   (with a path, that package is installed and the build step is skipped)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh

[ "$(id -u)" -eq 0 ] || { echo "install_check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
velmora_ensure_packages "${VELMORA_CHROOT_PKGS[@]}" xvfb xdotool imagemagick

DEB=${1:-}
if [ -n "$DEB" ]; then
  [ -f "$DEB" ] || { echo "install_check: no package at '$DEB'" >&2; exit 1; }
  DEB=$(realpath "$DEB")
fi

CACHE=${VELMORA_CHROOT_CACHE:-/var/cache/velmora}
# The mirror this machine's own apt uses for Debian (its sources lists),
# or VELMORA_DEBIAN_MIRROR; none is written here.
machine_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:\/\//) { print $i; exit } }' "$f"
  done | grep -m1 -i debian || true
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && awk 'tolower($1) == "uris:" { print $2; exit }' "$f"
  done | grep -m1 -i debian || true
}
MIRROR=${VELMORA_DEBIAN_MIRROR:-$(machine_mirror | head -n 1)}
[ -n "$MIRROR" ] || {
  echo "install_check: no Debian mirror in this machine's apt sources; set VELMORA_DEBIAN_MIRROR" >&2
  exit 1
}
BASE=$CACHE/bookworm-minbase
mkdir -p "$CACHE/apt-archives/partial"

if [ ! -e "$BASE/.velmora-complete" ]; then
  echo "install_check: making a clean Debian 12 in $BASE (once; a few minutes)"
  rm -rf "$BASE.new"
  debootstrap --variant=minbase bookworm "$BASE.new" "$MIRROR"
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
  # Only once nothing is mounted in it any more.
  if ! grep -q " $WORK" /proc/mounts; then rm -rf "$WORK"; fi
}
trap cleanup EXIT
fail() { echo "install_check: FAIL: $*" >&2; exit 1; }
in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
bind() { mkdir -p "$ROOT$2"; mount --bind "$1" "$ROOT$2"; MOUNTS+=("$ROOT$2"); }
# fresh_root NAME: a fresh copy of the clean system, ready for apt.
fresh_root() {
  ROOT=$WORK/$1
  cp -a "$BASE" "$ROOT"
  mount -t proc proc "$ROOT/proc"; MOUNTS+=("$ROOT/proc")
  bind /dev /dev
  # Downloads are kept between runs; the system itself is fresh each time.
  bind "$CACHE/apt-archives" /var/cache/apt/archives
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
  in_root apt-get update -q >"$WORK/$1-apt-update.log" 2>&1 ||
    { cat "$WORK/$1-apt-update.log" >&2; fail "apt-get update"; }
}

if [ -z "$DEB" ]; then
  fresh_root build
  mkdir -p "$ROOT/src/velmora"
  # This checkout's files as git sees them (build folders are ignored).
  git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - | tar -xf - -C "$ROOT/src/velmora"
  echo "install_check: scripts/package.sh on a clean Debian 12"
  in_root sh -c 'cd /src/velmora && scripts/package.sh' >"$WORK/package.log" 2>&1 ||
    { tail -n 40 "$WORK/package.log" >&2; fail "scripts/package.sh"; }
  DEB=$ROOT/src/velmora/$(tail -n 1 "$WORK/package.log" | sed 's:^/src/velmora/::')
  [ -f "$DEB" ] || { tail -n 20 "$WORK/package.log" >&2; fail "no package made"; }
  echo "install_check: made $(basename "$DEB"): $(dpkg-deb -f "$DEB" Depends)"
fi

fresh_root install
cp "$DEB" "$ROOT/tmp/"
convert -size 320x240 gradient:'#2060c0-#f0c020' "$ROOT/tmp/pic.png"
convert "$ROOT/tmp/pic.png" -compress lzw "$ROOT/tmp/pic.tif"

echo "install_check: apt install ./$(basename "$DEB")"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt install -y ./$(basename "$DEB")" \
  >"$WORK/apt-install.log" 2>&1 || { tail -n 40 "$WORK/apt-install.log" >&2; fail "apt install"; }
grep -E '^(Setting up|[0-9]+ upgraded)' "$WORK/apt-install.log" | grep -E 'velmora|qt6|fonts-|upgraded' || true
in_root dpkg-query -W -f='${Status}\n' velmora | grep -q 'install ok installed' || fail "velmora is not installed"
in_root sh -c 'command -v velmora' >/dev/null || fail "velmora is not on the PATH"
for f in /usr/share/applications/example.velmora.Velmora.desktop \
  /usr/share/metainfo/example.velmora.Velmora.metainfo.xml \
  /usr/share/icons/hicolor/48x48/apps/velmora.png /usr/share/icons/hicolor/256x256/apps/velmora.png; do
  [ -s "$ROOT$f" ] || fail "$f is not installed"
done
[ -n "$(in_root fc-list :lang=ja 2>/dev/null | head -n 1)" ] || fail "no Japanese font came with the package"

# The X server on this machine; its socket is shown inside the chroot.
mkdir -p /tmp/.X11-unix
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$WORK/display")
bind /tmp/.X11-unix /tmp/.X11-unix
mkdir -p "$ROOT/run/velmora" && chmod 700 "$ROOT/run/velmora"

# open_picture NAME: `velmora NAME` in the chroot must show "NAME - Velmora",
# then end through its File menu with status 0.
open_picture() {
  local name=$1 id= status=0
  in_root DISPLAY="$DISPLAY" XDG_RUNTIME_DIR=/run/velmora QT_QPA_PLATFORM=xcb \
    sh -c "cd /tmp && exec velmora $name" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^${name//./\\.} - Velmora\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "velmora $name ended before its window showed"; }
    sleep 0.1
  done
  [ -n "$id" ] || { cat "$WORK/app.log" >&2; fail "no window titled '$name - Velmora'"; }
  echo "install_check: velmora $name shows \"$(xdotool getwindowname "$id")\""
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  sleep 0.3
  xdotool key alt+f; sleep 0.7
  xdotool key x
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "velmora $name did not end through its menu"
  wait "$APP_PID" || status=$?
  APP_PID=
  [ "$status" = 0 ] || { cat "$WORK/app.log" >&2; fail "velmora $name ended with status $status"; }
}
open_picture pic.png
open_picture pic.tif
echo "install_check: ok"
