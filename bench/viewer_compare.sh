#!/usr/bin/env bash
# Velmora against two other picture viewers of Debian, feh and nsxiv, on the same
# folder and the same Xvfb screen (1920 x 1080, no window manager): the time from the
# start of each program to its first picture on the screen, and its peak resident
# memory three seconds later. Velmora runs 1:1 and in fit mode; feh (-F) and nsxiv
# (-f, given the screen's geometry, since no window manager makes it full-screen) run
# full-screen, where both fit a picture larger than the screen to it.
#
#   bench/viewer_compare.sh VELMORA MAKE_PHOTOS [RUNS]
#   VELMORA_COMPARE_FORMAT=heic bench/viewer_compare.sh ...   the same photos as HEICs
#
# The folder holds 30 JPEG photos of 6000 x 4000 (one file made by MAKE_PHOTOS --red,
# with grain so that it decodes like a photograph, and hard links to it), red all
# over: the first picture is on the screen once the point (400, 350), away from the
# caption, is red. Each viewer is measured RUNS times (default 3): median and worst.
# Velmora's figure includes its fixed pause of one second after the scan. A viewer
# that is not installed is skipped with a message (apt-get install feh nsxiv).
set -uo pipefail
export LC_ALL=C.UTF-8
HERE="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inside" ]; then
  shift
  VELMORA="$1" RUNS="$2" WORK="$3"
  # The screen's pixel at (400, 350): red once the first picture is shown.
  wait_red() {
    local start=$1 r g b
    while :; do
      read -r r g b < <(python3 "$HERE/tests/smoke/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" 400,350)
      if [ "$r" -gt 150 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ]; then
        echo $(($(date +%s%N) / 1000000 - start))
        return
      fi
      [ $(($(date +%s%N) / 1000000 - start)) -gt 30000 ] && { echo timeout; return; }
    done
  }
  measure() {
    local label="$1" times=() peaks=() start pid t
    shift
    if ! command -v "$1" >/dev/null 2>&1 && [ ! -x "$1" ]; then
      echo "$label: not installed, skipped"
      return
    fi
    for _ in $(seq "$RUNS"); do
      start=$(($(date +%s%N) / 1000000))
      "$@" >/dev/null 2>&1 &
      pid=$!
      t=$(wait_red "$start")
      # The decodes around the first picture settle meanwhile.
      sleep 3
      peaks+=("$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status" 2>/dev/null)")
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      times+=("$t")
      sleep 1
    done
    printf '%-22s ' "$label:"
    if printf '%s\n' "${times[@]}" | grep -q timeout; then
      echo "no first picture within 30 s in at least one run"
      return
    fi
    local first peak
    first="$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "first picture median %d ms, worst %d ms", a[int((NR + 1) / 2)], a[NR] }')"
    peak="$(printf '%s\n' "${peaks[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "peak resident median %d MiB, worst %d MiB", a[int((NR + 1) / 2)], a[NR] }')"
    echo "$first; $peak ($RUNS runs)"
  }
  measure "velmora 1:1" env QT_QPA_PLATFORM=xcb "$VELMORA" "$WORK/pictures"
  measure "velmora --fit" env QT_QPA_PLATFORM=xcb "$VELMORA" --fit "$WORK/pictures"
  measure "feh -F" feh -F "$WORK/pictures"
  measure "nsxiv -f" nsxiv -f -g 1920x1080+0+0 "$WORK/pictures"
  exit 0
fi

[ $# -ge 2 ] || { echo "usage: $0 VELMORA MAKE_PHOTOS [RUNS]" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "skipped: xvfb-run is not installed"; exit 77; }
VELMORA="$(realpath "$1")"
MAKE_PHOTOS="$(realpath "$2")"
RUNS="${3:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/fb" "$WORK/pictures" "$WORK/home"
"$MAKE_PHOTOS" --red "$WORK/pictures/p00.jpg" || exit 1
EXT=jpg
if [ "${VELMORA_COMPARE_FORMAT:-jpg}" = heic ]; then
  # The same photo as a HEIC (x265 at quality 80), as phones store theirs.
  command -v heif-enc >/dev/null || { echo "skipped: heif-enc is not installed"; exit 77; }
  heif-enc -q 80 -o "$WORK/pictures/p00.heic" "$WORK/pictures/p00.jpg" >/dev/null || exit 1
  rm "$WORK/pictures/p00.jpg"
  EXT=heic
fi
for i in $(seq -w 1 29); do ln "$WORK/pictures/p00.$EXT" "$WORK/pictures/p$i.$EXT"; done
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home"
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24 -fbdir $WORK/fb" \
  "$0" --inside "$VELMORA" "$RUNS" "$WORK"
