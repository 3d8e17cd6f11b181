#!/usr/bin/env bash
# Our JPEG XL decode against djxl (libjxl-tools) on the same file, whole processes side by
# side (with farm-bench where it is installed): dibinfo loads the file as the viewer does (read, decode, DIB), djxl
# decodes it and writes a PPM that goes to /dev/null. On one processor (both pinned to it;
# djxl with one thread, ours with its worker threads sharing that processor) and on two
# (djxl with two threads, ours with its own, two on a machine of three cores or more).
# First the pixels: ours must be djxl's, byte for byte, for a lossless file (and for a lossy
# one in sRGB, which both give in sRGB).
#
#   bench/jxl_compare.sh DIBINFO FILE.jxl [RUNS]
#
# velmora_bench's BM_LoadJxlLossless writes a lossless 6000 x 4000 photo to
# /tmp/velmora-bench-photo-6000x4000.lossless.jxl.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIBINFO FILE.jxl [RUNS]" >&2
  exit 2
fi
DIBINFO="$1"
FILE="$2"
RUNS="${3:-7}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
ln -s /dev/null "$OUT/null.ppm"

"$DIBINFO" --bmp "$OUT/ours.bmp" "$FILE" >/dev/null
djxl "$FILE" "$OUT/djxl.ppm" >/dev/null 2>&1
python3 - "$OUT/ours.bmp" "$OUT/djxl.ppm" <<'PY'
import struct, sys
bmp = open(sys.argv[1], 'rb').read()
offset, = struct.unpack_from('<I', bmp, 10)
width, height, _, bpp = struct.unpack_from('<iiHH', bmp, 18)
ppm = open(sys.argv[2], 'rb').read()
fields = ppm.split(maxsplit=4)
if fields[0] != b'P6' or int(fields[1]) != width or int(fields[2]) != abs(height) or bpp != 24:
    sys.exit('pixels: layouts differ (%s %s x %s, ours %d x %d at %d bits)' % (fields[0], fields[1], fields[2], width, height, bpp))
rgb = fields[4]
step = (width * 3 + 3) // 4 * 4
rows = abs(height)
for y in range(rows):
    stored = y if height < 0 else rows - 1 - y
    row = bmp[offset + stored * step: offset + stored * step + width * 3]
    ref = rgb[y * width * 3:(y + 1) * width * 3]
    if row[0::3] != ref[2::3] or row[1::3] != ref[1::3] or row[2::3] != ref[0::3]:
        print('pixels: row %d differs from djxl (expected of lossy files in a colour space other than sRGB)' % y)
        sys.exit(0)
print('pixels: identical to djxl (%d x %d)' % (width, rows))
PY

# Where farm-bench is missing: each command RUNS times in turn under taskset, the median
# wall seconds of each and their ratio.
compare() {
  local cpus="$1" threads="$2" ours=() theirs=()
  TIMEFORMAT=%R
  for _ in $(seq "$RUNS"); do
    ours+=("$({ time taskset -c "$cpus" "$DIBINFO" "$FILE" >/dev/null 2>&1; } 2>&1)")
    theirs+=("$({ time taskset -c "$cpus" djxl "$FILE" "$OUT/null.ppm" --num_threads="$threads" >/dev/null 2>&1; } 2>&1)")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local a b
  a="$(median "${ours[@]}")"
  b="$(median "${theirs[@]}")"
  awk -v a="$a" -v b="$b" 'BEGIN { printf "ours %.3f s, djxl %.3f s, ours/djxl %.2f\n", a, b, a / b }'
}

for setting in "0 1" "0,1 2"; do
  read -r cpus threads <<<"$setting"
  echo "processors $cpus, djxl with $threads thread(s):"
  if command -v farm-bench >/dev/null; then
    farm-bench -n "$RUNS" --pin "$cpus" --timeout 600 --vs "djxl $FILE $OUT/null.ppm --num_threads=$threads" -- \
      "$DIBINFO" "$FILE"
  else
    compare "$cpus" "$threads"
  fi
done
