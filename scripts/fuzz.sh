#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds
# (default 60), seeded from the public test images in ../shared/corpus when present.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: jpeg png gif bmp tiff load (default all)
#
# The test command runs a short pass (30 s each); a longer search is for example
#   nice -n 19 scripts/fuzz.sh 3600
# New inputs found go to build/fuzz/grown/<target> and are used again by the next run;
# crashes, leaks, timeouts (10 s) and out-of-memory inputs (2.5 GB) go to
# build/fuzz/crashes, and the run fails. Each target's full output is in
# build/fuzz/logs/<target>.log. Reproduce a finding with
#   build/fuzz/fuzz/fuzz_<target> build/fuzz/crashes/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
shift || true
TARGETS=("$@")
if [ "${#TARGETS[@]}" -eq 0 ]; then
  TARGETS=(jpeg png gif bmp tiff load)
fi
CORPUS="$(cd .. && pwd)/shared/corpus"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_APP=OFF -DVELMORA_TESTS=OFF \
  -DVELMORA_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

seeds_for() {
  case "$1" in
    jpeg) echo "jpeg-decoder-tests libjpeg-turbo-testimages wuffs-test-data pillow-tests/jpeg image-rs-image-tests/jpg" ;;
    png) echo "pngsuite libpng-testpngs image-png-tests wuffs-test-data" ;;
    gif) echo "giflib-pic image-gif-tests wuffs-test-data pillow-tests/gif image-rs-image-tests/gif" ;;
    bmp) echo "bmpsuite image-rs-image-tests/bmp image-rs-image-tests/bad pillow-tests/bmp wuffs-test-data" ;;
    tiff) echo "libtiff-test-images libtiffpic image-tiff-tests pillow-tests/tiff image-rs-image-tests/tiff" ;;
    load) echo "pngsuite bmpsuite giflib-pic libtiff-test-images jpeg-decoder-tests" ;;
    *) echo "unknown fuzz target: $1" >&2; exit 2 ;;
  esac
}

rm -rf build/fuzz/crashes
mkdir -p build/fuzz/crashes build/fuzz/logs
for target in "${TARGETS[@]}"; do
  seeds="$(seeds_for "$target")"
  work="build/fuzz/grown/$target"
  log="build/fuzz/logs/$target.log"
  mkdir -p "$work"
  dirs=("$work")
  if [ -d "$CORPUS" ]; then
    for d in $seeds; do
      if [ -d "$CORPUS/$d" ]; then
        dirs+=("$CORPUS/$d")
      fi
    done
  else
    echo "fuzz_$target: no corpus at $CORPUS, starting from nothing"
  fi
  echo "--- fuzz_$target for ${SECONDS_EACH}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build/fuzz/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2560 \
    -max_len=1048576 -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/${target}-" "${dirs[@]}" \
    >"$log" 2>&1 || status=$?
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ] || ls build/fuzz/crashes/"${target}"-* >/dev/null 2>&1; then
    grep -E -A 30 '^==[0-9]+==ERROR|^SUMMARY|runtime error|ALARM|out-of-memory' "$log" | head -60 >&2 || tail -30 "$log" >&2
    echo "fuzz_$target failed (exit status $status); findings in build/fuzz/crashes/, output in $log" >&2
    exit 1
  fi
done
