#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, for one purpose:
#
#   scripts/setup.sh run     building and running the viewer (what scripts/run.sh calls)
#   scripts/setup.sh test    that, and the tests, benchmarks, fuzzers and the Debian
#                            package (what scripts/test.sh calls)
#
# Idempotent: packages already present are left alone, and nothing is asked of apt
# when none is missing. As root it installs what is missing; as another user it does
# so through sudo. Without sudo it names the missing packages and the command to run
# as root, and exits with status 1.
set -euo pipefail
export LC_ALL=C.UTF-8

# Building and running the viewer.
RUN_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev
  # WebP, HEIF/HEIC (libheif with libde265 and dav1d; the program's own decoders for
  # libheif are built over libde265 and dav1d themselves), AVIF (libavif over dav1d, with
  # libyuv's YCbCr to RGB conversion), JPEG XL and Little CMS.
  libwebp-dev libheif-dev libde265-dev libavif-dev libdav1d-dev libyuv-dev libjxl-dev liblcms2-dev
  # The X connection through which the display's colour profile is read.
  libxcb1-dev
  # The caption font (CJK captions and dialog texts).
  fonts-arphic-uming
  # Further packages the viewer needs at run time (window system plugins, ...) go here.
  # Qt's Wayland platform plugin: native Wayland sessions.
  qt6-wayland
)

# Tests, benchmarks, fuzzing and the Debian package, on top of RUN_PACKAGES.
TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev
  # Fixtures of today's formats (libheif1 carries its x265 and aom encoders, libjxl its
  # encoder): avifenc for deep and turned AVIF, and avifdec for the AVIF benchmark's
  # reference decode.
  libavif-bin
  # The source layout check.
  clang-format
  clang libclang-rt-14-dev
  # A real X server, input and window properties for the smoke tests.
  xvfb xauth xdotool x11-utils
  # The Windows program's icon file is made at build time, and the Windows smoke test
  # reads the screen, with Python's standard library.
  python3
  # Building and checking the Debian package.
  dpkg-dev fakeroot lintian desktop-file-utils appstream
  # Further packages the tests need (other window managers, panels, Wayland tools) go here.
  # Desktop tests: the Wayland smoke test (headless sway, wtype, grim); the
  # Xvfb smoke test on a desktop (openbox, tint2 panel) with the D-Bus X11 launcher
  # present and a screen change (xrandr); Qt's platform headers, through which the
  # window tests change the offscreen platform's screens.
  sway wtype grim openbox tint2 dbus-x11 x11-xserver-utils qt6-base-private-dev
  # The smoke test with two RandR monitors runs under the xfwm4 window manager.
  xfwm4
  # Colour tests and the colour fuzzer's seeds: public ICC profiles (RGB from colord-data,
  # a small CMYK one from libgs-common), and Xlib for the tool that puts a profile on the
  # X root window.
  colord-data libgs-common libx11-dev
  # The Windows build and its tests under Wine: the mingw-w64 cross compiler (posix
  # threads), Wine and its fonts, nasm for libjpeg-turbo's SIMD code, zlib for mingw,
  # nsis for the installer; dpkg-dev (above) unpacks the libraries' Debian sources.
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine nasm libz-mingw-w64-dev nsis
  # dav1d's Windows build (meson, run by Debian's python3, with ninja); patch for
  # libde265's Windows locks.
  meson ninja-build patch
  # The formats' own tools make the pictures of today's formats that both systems decode.
  webp libheif-examples libjxl-tools
  # The Windows packages: the zip tools (the installer is tried under Wine).
  zip unzip
  # The HEIC benchmark's reference: FFmpeg's HEVC decoder on the same stream.
  ffmpeg
)

usage() {
  echo "usage: $0 run|test" >&2
  exit 2
}

[ $# -eq 1 ] || usage
case "$1" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) usage ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

INSTALL="apt-get install -y --no-install-recommends ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "setup: these Debian packages are missing: ${missing[*]}"
      echo "setup: installing them needs root, and sudo is not available. As root, run:"
      echo
      echo "    apt-get update && $INSTALL"
      echo
      echo "setup: then run this command again."
    } >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
