#!/usr/bin/env bash
# Whole-process decode times of the program's loader (dibinfo: the file read, decoded into a
# DIB, its colour handled as the viewer does) against the formats' own command-line decoders
# on the same 6000x4000 photos, on one and on two processors (taskset), in one run:
#
#   bench/codec_tools_compare.sh [BUILD_FOLDER] [RUNS]     defaults: build/dev, 7
#
#   AVIF  dibinfo  against  avifdec -j N to Y4M (YCbCr as decoded: no conversion to RGB,
#                           the fastest it can be asked for) and to PNG without compression
#   WebP  dibinfo  against  dwebp (with -mt on two processors), which decodes and writes
#                           nothing when given no output file; lossy, and lossless
#
# The photos are the ones velmora_bench writes (BM_LoadAvif, BM_LoadWebp): it is run first
# when they are missing. The lossless WebP is made of the lossy one's pixels by cwebp (-z 1). Commands run in turn, one run of each after the other, so that all
# see the same load; each line gives the medians in milliseconds and ours / theirs.
# Needs: taskset (util-linux), avifdec (libavif-bin), dwebp and cwebp (webp).
set -euo pipefail
export LC_ALL=C.UTF-8
BUILD="${1:-build/dev}"
RUNS="${2:-7}"
cd "$(dirname "$0")/.."
DIBINFO="$BUILD/dibinfo"
AVIF=/tmp/velmora-bench-photo-6000x4000.avif
WEBP=/tmp/velmora-bench-photo-6000x4000.webp
LOSSLESS=/tmp/velmora-bench-photo-6000x4000-lossless.webp
for tool in taskset avifdec dwebp cwebp; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing (scripts/setup.sh test installs it)" >&2
    exit 1
  }
done
[ -x "$DIBINFO" ] || {
  echo "$DIBINFO is missing: build first" >&2
  exit 1
}
if [ ! -s "$AVIF" ] || [ ! -s "$WEBP" ]; then
  "$BUILD/bench/velmora_bench" --benchmark_filter='BM_Load(Avif|Webp)' >/dev/null
fi
OUT="$(mktemp -d /dev/shm/velmora-tools-XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
if [ ! -s "$LOSSLESS" ]; then
  dwebp "$WEBP" -o "$OUT/photo.png" >/dev/null 2>&1
  cwebp -quiet -lossless -z 1 "$OUT/photo.png" -o "$LOSSLESS"
fi

# Milliseconds one command takes, from its start to its end.
millis() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare LABEL CPUS OURS... -- THEIRS...
compare() {
  local label="$1" cpus="$2" ours=() theirs=() a=() b=() i m1 m2
  shift 2
  while [ "$1" != "--" ]; do
    ours+=("$1")
    shift
  done
  shift
  theirs=("$@")
  for ((i = 0; i < RUNS + 1; ++i)); do
    # The first pair warms the page cache and is not counted.
    local x y
    x=$(millis taskset -c "$cpus" "${ours[@]}")
    y=$(millis taskset -c "$cpus" "${theirs[@]}")
    if [ "$i" -gt 0 ]; then
      a+=("$x")
      b+=("$y")
    fi
  done
  m1=$(printf '%s\n' "${a[@]}" | median)
  m2=$(printf '%s\n' "${b[@]}" | median)
  printf '%-44s %-6s ours %6s ms  theirs %6s ms  ratio %s\n' "$label" "$cpus" "$m1" "$m2" \
    "$(awk -v a="$m1" -v b="$m2" 'BEGIN { printf "%.2f", a / b }')"
}

for cpus in 0 0,1; do
  jobs=1
  mt=()
  if [ "$cpus" = 0,1 ]; then
    jobs=2
    mt=(-mt)
  fi
  compare "AVIF vs avifdec -j $jobs (Y4M)" "$cpus" "$DIBINFO" "$AVIF" -- avifdec -j "$jobs" "$AVIF" "$OUT/a.y4m"
  compare "AVIF vs avifdec -j $jobs (PNG, no compression)" "$cpus" "$DIBINFO" "$AVIF" -- \
    avifdec -j "$jobs" --png-compress 0 "$AVIF" "$OUT/a.png"
  compare "WebP vs dwebp ${mt[*]:-}" "$cpus" "$DIBINFO" "$WEBP" -- dwebp "${mt[@]}" "$WEBP"
  compare "WebP lossless vs dwebp ${mt[*]:-}" "$cpus" "$DIBINFO" "$LOSSLESS" -- dwebp "${mt[@]}" "$LOSSLESS"
done
