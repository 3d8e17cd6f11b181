#!/usr/bin/env bash
# Installs what is missing, builds Velmora with warnings as errors and runs every
# test: plain, then the Debian package is built and checked (never installed),
# under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, a short run of each fuzzer, and the Windows packages are built and
# tried under Wine (installed, started, uninstalled).
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
scripts/setup.sh test

JOBS="$(nproc)"
export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

step() { printf '\n=== %s ===\n' "$*"; }

step "source layout (clang-format)"
find app bench dialogs fuzz platform slots strip tests tools viewer win32 \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

step "build (warnings as errors)"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$JOBS"
step "tests"
ctest --test-dir build/dev --output-on-failure -j "$JOBS"

step "Debian package: built, its files, lintian and validators, the unpacked program"
DEB="$(scripts/package.sh)"
tests/smoke/package_check.sh "$DEB" build/dev/velmora samples

step "Windows build and core tests under Wine"
# The libraries are built once per machine into a cache outside the clone (see the script).
JOBS="$JOBS" scripts/win-deps.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$JOBS"
ctest --test-dir build/win64 --output-on-failure -j "$JOBS"

step "The same pixels on Linux and under Wine"
# samples/, pictures of today's formats made from them, colour-tagged pictures and the public
# corpus when present.
# 77: Wine is missing; the test says so.
rm -rf build/cross-pixels
tests/smoke/format_pictures.sh build/cross-pixels samples/a.png samples/b.jpg samples/m.png
# Pictures tagged with wide-gamut colour spaces in every format: the same managed pixels.
mkdir -p build/cross-pixels/tagged
build/dev/tagged_pictures build/cross-pixels/tagged
PIXEL_FOLDERS=(samples build/cross-pixels)
[ -d ../shared/corpus ] && PIXEL_FOLDERS+=(../shared/corpus)
VELMORA_WINE_PREFIX="$PWD/build/win64/wineprefix" \
  tests/smoke/cross_pixels.sh build/dev/dibinfo build/win64/dibinfo.exe "${PIXEL_FOLDERS[@]}" || [ $? -eq 77 ]

step "Windows smoke test (Xvfb, Wine)"
# 77: Wine or the X tools are missing; the test says so.
tests/smoke/wine_smoke.sh build/win64/velmora.exe samples || [ $? -eq 77 ]

step "Windows packages: the zip and the installer, installed, started and uninstalled under Wine"
WIN_PACKAGES="$(scripts/package-win.sh)"
# Skipped (77) without Wine, Xvfb or xdotool.
tests/smoke/wine_installer.sh "$(sed -n 2p <<<"$WIN_PACKAGES")" "$(sed -n 1p <<<"$WIN_PACKAGES")" samples ||
  [ $? -eq 77 ]

step "build with AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS"

step "build with ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$JOBS"
step "concurrency tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$JOBS" -L threads

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzzers (short run)"
  scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-30}"
fi
