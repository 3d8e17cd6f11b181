#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds
# (default 60), seeded from the public test images in ../shared/corpus when present.
# New inputs found go to build/fuzz/work/<target>; crashes to build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
CORPUS="$(cd .. && pwd)/shared/corpus"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_APP=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target fuzz_jpeg fuzz_png fuzz_gif fuzz_bmp fuzz_tiff fuzz_load

seeds_for() {
  case "$1" in
    jpeg) echo "jpeg-decoder-tests libjpeg-turbo-testimages wuffs-test-data pillow-tests image-rs-image-tests/jpg" ;;
    png) echo "pngsuite libpng-testpngs image-png-tests wuffs-test-data" ;;
    gif) echo "giflib-pic image-gif-tests wuffs-test-data pillow-tests image-rs-image-tests/gif" ;;
    bmp) echo "bmpsuite image-rs-image-tests/bmp image-rs-image-tests/bad pillow-tests wuffs-test-data" ;;
    tiff) echo "libtiff-test-images libtiffpic image-tiff-tests pillow-tests image-rs-image-tests/tiff" ;;
    load) echo "pngsuite bmpsuite giflib-pic libtiff-test-images jpeg-decoder-tests" ;;
  esac
}

rm -rf build/fuzz/crashes
mkdir -p build/fuzz/crashes
for target in jpeg png gif bmp tiff load; do
  work="build/fuzz/work/$target"
  mkdir -p "$work"
  dirs=("$work")
  if [ -d "$CORPUS" ]; then
    for d in $(seeds_for "$target"); do
      [ -d "$CORPUS/$d" ] && dirs+=("$CORPUS/$d")
    done
  else
    echo "fuzz_$target: no corpus at $CORPUS, starting from nothing"
  fi
  echo "--- fuzz_$target for ${SECONDS_EACH}s"
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    "build/fuzz/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2560 \
    -max_len=1048576 -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/${target}-" "${dirs[@]}" \
    2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|Done )' || true
  if ls build/fuzz/crashes/"${target}"-* >/dev/null 2>&1; then
    echo "fuzz_$target found a failure: build/fuzz/crashes/" >&2
    exit 1
  fi
done
