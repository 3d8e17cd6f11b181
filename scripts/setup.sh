#!/usr/bin/env bash
# Installs the Debian packages Velmora needs to build, run, test, benchmark and fuzz.
# Idempotent: packages already present are left alone. Runs as root, or through sudo.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev
  # run
  fonts-arphic-uming
  qt6-wayland  # Qt's Wayland platform plugin: native Wayland sessions (issue 11)
  # tests, benchmarks, fuzzing
  libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth xdotool
  # desktop tests (issue 11): Wayland smoke test (headless sway, wtype, grim); Xvfb smoke
  # test on a desktop (openbox, tint2 panel) with the D-Bus X11 launcher present and a
  # screen change (xrandr); Qt's platform headers for changing the offscreen screens
  sway wtype grim openbox tint2 dbus-x11 x11-xserver-utils qt6-base-private-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
