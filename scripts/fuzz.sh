#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds
# (default 60), seeded from the public test images in ../shared/corpus when present.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: jpeg png gif bmp tiff webp avif heif jxl load exif
#                                             colour (default all)
#
# The decoder targets and the folders that seed them are listed in fuzz/decoders.txt; the
# formats the corpus has no suite of (WebP, HEIF,
# JPEG XL) are seeded with small files fuzz/make_seeds.cpp makes with their libraries'
# encoders. The whole-load target (load) is seeded with the first folder of every decoder
# and those seeds, the Exif reader's target (exif) with the TIFF decoder's folders (a TIFF
# file is the structure an Exif segment carries), and the colour path's target (colour)
# with the ICC profiles of colord-data.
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
LIST=fuzz/decoders.txt

# One line per decoder: its target name, then its seed folders (the list's lines that are
# not comments).
mapfile -t DECODERS < <(grep -E '^[a-z0-9]' "$LIST")
if [ "${#DECODERS[@]}" -eq 0 ]; then
  echo "no decoders listed in $LIST" >&2
  exit 2
fi

TARGETS=("$@")
if [ "${#TARGETS[@]}" -eq 0 ]; then
  for line in "${DECODERS[@]}"; do
    TARGETS+=("${line%% *}")
  done
  TARGETS+=(load exif colour)
fi
CORPUS="$(cd .. && pwd)/shared/corpus"

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}" make_seeds
# Seeds made in code for the formats the corpus has no suite of (build/fuzz/seeds/<target>).
SEEDS=build/fuzz/seeds
ASAN_OPTIONS=detect_leaks=0 build/fuzz/fuzz/make_seeds "$SEEDS"

seeds_for() {
  local line name seeds first all=""
  for line in "${DECODERS[@]}"; do
    read -r name seeds <<<"$line"
    if [ "$name" = "$1" ]; then
      echo "$seeds"
      return
    fi
    read -r first _ <<<"$seeds"
    all="$all $first"
  done
  if [ "$1" = load ]; then
    echo "$all"
    return
  fi
  if [ "$1" = exif ]; then
    seeds_for tiff
    return
  fi
  if [ "$1" = colour ]; then
    echo /usr/share/color/icc/colord
    return
  fi
  echo "unknown fuzz target: $1" >&2
  exit 2
}

rm -rf build/fuzz/crashes
mkdir -p build/fuzz/crashes build/fuzz/logs
for target in "${TARGETS[@]}"; do
  seeds="$(seeds_for "$target")"
  work="build/fuzz/grown/$target"
  log="build/fuzz/logs/$target.log"
  mkdir -p "$work"
  dirs=("$work")
  if [ -d "$SEEDS/$target" ]; then
    dirs+=("$SEEDS/$target")
  fi
  if [ "$target" = load ]; then
    for d in "$SEEDS"/*/; do
      dirs+=("${d%/}")
    done
  fi
  if [ -d "$CORPUS" ] || [[ "$seeds" == /* ]]; then
    for d in $seeds; do
      if [[ "$d" == /* ]]; then
        [ -d "$d" ] && dirs+=("$d")
      elif [ -d "$CORPUS/$d" ]; then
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
