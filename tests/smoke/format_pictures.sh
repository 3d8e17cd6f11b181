#!/usr/bin/env bash
# Makes pictures in today's formats from PNG or JPEG pictures, with the formats' own tools:
#
#   format_pictures.sh OUT_FOLDER PICTURE...
#
# For each PICTURE: NAME.webp and NAME-lossless.webp (cwebp), NAME.avif and NAME-lossless.avif
# (avifenc, 4:4:4 for the lossless one), NAME.heic (heif-enc, HEVC) and NAME-heif.avif (heif-enc,
# AV1), NAME.jxl and NAME-lossless.jxl (cjxl). A format whose tool is missing is left out with a
# message; a tool that fails on a picture fails the script.
set -euo pipefail
export LC_ALL=C.UTF-8
[ $# -ge 2 ] || {
  echo "usage: $0 OUT_FOLDER PICTURE..." >&2
  exit 2
}
OUT="$1"
shift
mkdir -p "$OUT"
have() {
  command -v "$1" >/dev/null && return 0
  echo "format_pictures: $1 is not installed: no $2 pictures" >&2
  return 1
}
for picture in "$@"; do
  name="$(basename "${picture%.*}")"
  if have cwebp WebP; then
    cwebp -quiet -q 80 "$picture" -o "$OUT/$name.webp"
    cwebp -quiet -lossless "$picture" -o "$OUT/$name-lossless.webp"
  fi
  if have avifenc AVIF; then
    avifenc -s 8 "$picture" "$OUT/$name.avif" >/dev/null
    avifenc -s 8 --lossless "$picture" "$OUT/$name-lossless.avif" >/dev/null
  fi
  if have heif-enc HEIF; then
    heif-enc -q 80 "$picture" -o "$OUT/$name.heic" >/dev/null
    heif-enc -A -q 80 "$picture" -o "$OUT/$name-heif.avif" >/dev/null
  fi
  if have cjxl "JPEG XL"; then
    cjxl --quiet -d 1 "$picture" "$OUT/$name.jxl" 2>/dev/null
    cjxl --quiet -d 0 "$picture" "$OUT/$name-lossless.jxl" 2>/dev/null
  fi
done
