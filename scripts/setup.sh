#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the Debian packages that are
# missing (asking apt only when something is missing) and configures/builds.

VELMORA_RUNTIME_PKGS=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n qt6-wayland libgl-dev
  zlib1g-dev
  libopencv-objdetect-dev opencv-data libtesseract-dev tesseract-ocr-eng tesseract-ocr-jpn libzxing-dev)
# HEIC and AVIF pictures are read through libheif.
VELMORA_RUNTIME_PKGS+=(libheif-dev)
# dlib's face detector checks the cascades' faces; its CMake package links
# the BLAS, LAPACK and JPEG libraries by their development files' names.
VELMORA_RUNTIME_PKGS+=(libdlib-dev libblas-dev liblapack-dev libjpeg-dev)
# desktop-file-utils and appstream validate the installed metadata; weston is
# the headless Wayland compositor of the Wayland start-up test.
VELMORA_TEST_PKGS=(libgtest-dev libbenchmark-dev xvfb xauth xdotool xclip
  x11-utils imagemagick desktop-file-utils appstream weston)
# tests/data/detect-sample.png's QR code was drawn with qrencode.
VELMORA_TEST_PKGS+=(qrencode)
# The home page test runs the real xdg-open with a browser of its own.
VELMORA_TEST_PKGS+=(xdg-utils)
# The HEIF test pictures were made with heif-enc, the colour-profile ones
# with colord's Adobe RGB and ProPhoto profiles.
VELMORA_TEST_PKGS+=(libheif-examples colord-data)
# bench/peak_memory.sh does its arithmetic with bc.
VELMORA_TEST_PKGS+=(bc)
# bench/opencv_blur.py times OpenCV's blur beside ours (a measuring tool only).
VELMORA_BENCH_PKGS=(python3-opencv python3-numpy)
# cpack -G DEB computes the package's dependencies with dpkg-shlibdeps.
VELMORA_PACKAGE_PKGS=(dpkg-dev file)
# The clean-system install check builds a Debian 12 chroot.
VELMORA_CHROOT_PKGS=(debootstrap)
# Remaking the labelled screens of tests/data/screens (bench/make_screens.sh).
VELMORA_SCREENS_PKGS=(chromium xterm zenity xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core fonts-noto-cjk
  python3-numpy python3-pil)
# The QR code on the pages and the fonts the pages and terminals are set in.
VELMORA_SCREENS_PKGS+=(qrencode fonts-liberation fonts-urw-base35 fonts-noto-mono fonts-dejavu-extra)

velmora_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

velmora_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  # The interface is Japanese: without a font for it every label is a box.
  if ! command -v fc-list >/dev/null 2>&1 || [ -z "$(fc-list :lang=ja 2>/dev/null | head -n 1)" ]; then
    missing+=(fonts-noto-cjk fontconfig)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
      echo "velmora: these Debian packages are missing: ${missing[*]}. Run this command as root, or install sudo and join its group (as root: apt install sudo; adduser $(id -un) sudo; then log in again)." >&2
      return 1
    fi
    echo "Installing: ${missing[*]}"
    # Another apt (a desktop's updater) may hold the lock for a while.
    velmora_sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive velmora_sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
  fi
}

# velmora_build DIR BUILD_TYPE [extra cmake args...]
velmora_build() {
  local dir=$1 type=$2; shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    # Rebuilds of other checkouts of the same tree reuse the compiled objects.
    if command -v ccache >/dev/null 2>&1; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
  fi
  # Paths under the checkout's parent hash the same in every checkout.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}" CCACHE_NOHASHDIR=1
  cmake --build "$dir"
}
