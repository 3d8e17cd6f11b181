#!/usr/bin/env bash
# Fit mode against 1:1 in one run: the browsing session of velmora_browse_bench on 30
# photos of 6000 x 4000, once as shown 1:1 and once in fit mode, each in a process of
# its own, one after the other; then the ratios of peak resident memory, time to the
# first picture and CPU time of the first 15 s. The benchmark runs on Qt's offscreen
# platform with a 1920 x 1080 screen unless QT_QPA_PLATFORM names another.
#
#   bench/fit_compare.sh BROWSE_BENCH [PICTURES [TIME_SCALE]]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BROWSE_BENCH [PICTURES [TIME_SCALE]]" >&2
  exit 2
fi
BENCH="$1"
PICTURES="${2:-30}"
SCALE="${3:-0.5}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT

"$BENCH" --pictures "$PICTURES" --time-scale "$SCALE" >"$OUT/default"
"$BENCH" --pictures "$PICTURES" --time-scale "$SCALE" --fit >"$OUT/fit"

# The figures of one run: peak MiB, seconds to the first picture, CPU of the first 15 s.
figures() {
  awk '/^resident before/ { for (i = 1; i <= NF; ++i) if ($i == "peak") peak = $(i + 1) }
       /^first picture after/ { first = $4 }
       /^cpu in the first 15 s/ { cpu = $7 }
       END { print peak, first, cpu }' "$1"
}
read -r PEAK_D FIRST_D CPU_D < <(figures "$OUT/default")
read -r PEAK_F FIRST_F CPU_F < <(figures "$OUT/fit")
cat "$OUT/default" "$OUT/fit"
echo
printf '%-28s %10s %10s %8s\n' "" "1:1" "fit" "fit/1:1"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }'; }
printf '%-28s %10s %10s %8s\n' "peak resident (MiB)" "$PEAK_D" "$PEAK_F" "$(ratio "$PEAK_D" "$PEAK_F")"
printf '%-28s %10s %10s %8s\n' "start to first picture (s)" "$FIRST_D" "$FIRST_F" "$(ratio "$FIRST_D" "$FIRST_F")"
printf '%-28s %10s %10s %8s\n' "CPU in the first 15 s (s)" "${CPU_D:--}" "${CPU_F:--}" "$(ratio "${CPU_D:-0}" "${CPU_F:-0}")"
