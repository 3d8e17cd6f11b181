#!/usr/bin/env bash
# HEIC decode against FFmpeg's HEVC decoder on the same stream, whole commands timed side by
# side by farm-bench (medians, ratios pair by pair):
#
#   bench/heic_compare.sh BUILD_FOLDER [HEIC]
#
# A: dibinfo decoding the HEIC the way the viewer does (libde265 with its worker threads,
#    converted into the rows). B: ffmpeg decoding the primary image's HEVC stream
#    (bench/heic_stream.py) to its own YCbCr planes (-f null) and converted to B G R by
#    swscale (-pix_fmt bgr24). On 1 core both run pinned to processor 0 (ffmpeg with 1
#    thread; the program's worker threads share the core), on 2 cores to processors 0 and
#    1 (ffmpeg with 2 slice threads). The default HEIC is the 6000 x 4000 photo
#    velmora_bench writes (BM_LoadHeic).
set -euo pipefail
BUILD="${1:?usage: bench/heic_compare.sh BUILD_FOLDER [HEIC]}"
HEIC="${2:-/tmp/velmora-bench-photo-6000x4000.heic}"
if [ ! -f "$HEIC" ]; then
  "$BUILD/bench/velmora_bench" --benchmark_filter=BM_LoadHeic >/dev/null
fi
STREAM="$(mktemp --suffix=.hevc)"
trap 'rm -f "$STREAM"' EXIT
python3 "$(dirname "$0")/heic_stream.py" "$HEIC" "$STREAM"
for threads in 1 2; do
  cpus=0
  [ "$threads" -eq 1 ] || cpus=0,1
  for out in "-f null -" "-pix_fmt bgr24 -f null -"; do
    echo "== $threads core(s): ffmpeg -threads $threads $out"
    farm-bench -n 7 --pin "$cpus" --vs "ffmpeg -v error -threads $threads -thread_type slice -i $STREAM $out" -- \
      "$BUILD/dibinfo" "$HEIC" | grep -E "farm-bench|wall|peak"
  done
done
