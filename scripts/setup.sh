#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the Debian packages that are
# missing (asking apt only when something is missing) and configures/builds.

VELMORA_RUNTIME_PKGS=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n qt6-wayland libgl-dev
  zlib1g-dev
  libopencv-objdetect-dev opencv-data libtesseract-dev tesseract-ocr-eng tesseract-ocr-jpn libzxing-dev)
# dlib's face detector checks the cascades' faces; its CMake package links
# the BLAS, LAPACK and JPEG libraries by their development files' names.
VELMORA_RUNTIME_PKGS+=(libdlib-dev libblas-dev liblapack-dev libjpeg-dev)
# desktop-file-utils and appstream validate the installed metadata; weston is
# the headless Wayland compositor of the Wayland start-up test.
VELMORA_TEST_PKGS=(libgtest-dev libbenchmark-dev xvfb xauth xdotool xclip
  x11-utils imagemagick desktop-file-utils appstream weston)
# tests/data/detect-sample.png's QR code was drawn with qrencode.
VELMORA_TEST_PKGS+=(qrencode)
# cpack -G DEB computes the package's dependencies with dpkg-shlibdeps.
VELMORA_PACKAGE_PKGS=(dpkg-dev file)
# The clean-system install check builds a Debian 12 chroot.
VELMORA_CHROOT_PKGS=(debootstrap)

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
    echo "Installing: ${missing[*]}"
    velmora_sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive velmora_sudo apt-get install -y -qq "${missing[@]}"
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
