#!/usr/bin/env bash
# Start to first frame: the time from starting the viewer on a folder to the moment its
# first picture is on the screen, for the Windows program under Wine (with its
# wineserver already running) and for the Linux program, on the same folder and the same
# Xvfb screen, detected the same way: the screen, read from Xvfb's framebuffer file,
# polled until a pixel of the first picture, away from its caption in the middle,
# has the picture's colour.
#
#   first_frame_wine.sh VELMORA_EXE VELMORA_LINUX [RUNS]
#
# The folder holds 20 pictures of 400 x 300 in plain colours, made here; the first one
# lies in the middle of the screen (440-840 x 250-550). Prints
# the median and the worst of RUNS runs (default 5) of each. Both include the viewer's
# fixed pause of one second after the scan.
set -uo pipefail
export LC_ALL=C.UTF-8
HERE="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--inside" ]; then
  shift
  EXE="$1" LINUX="$2" RUNS="$3" WORK="$4"
  WINE=/usr/lib/wine/wine64
  wineserver -p
  # The pixel at (540, 320) is the first picture's colour (red) once the frame is up;
  # the middle one is under the caption.
  wait_red() {
    local start=$1 r g b
    while :; do
      read -r r g b < <(python3 "$HERE/tests/smoke/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" 540,320)
      if [ "$r" -gt 180 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ]; then
        echo $(($(date +%s%N) / 1000000 - start))
        return
      fi
      [ $(($(date +%s%N) / 1000000 - start)) -gt 30000 ] && { echo timeout; return; }
    done
  }
  measure() {
    local label="$1" times=() start pid t
    shift
    for _ in $(seq "$RUNS"); do
      start=$(($(date +%s%N) / 1000000))
      "$@" >/dev/null 2>&1 &
      pid=$!
      t=$(wait_red "$start")
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      times+=("$t")
      sleep 1
    done
    printf '%s: ' "$label"
    if printf '%s\n' "${times[@]}" | grep -q timeout; then
      echo "no first frame within 30 s in at least one run"
      return
    fi
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "median %d ms, worst %d ms (%d runs)\n", a[int((NR + 1) / 2)], a[NR], NR }'
  }
  # A first run warms the prefix (Wine's start-up writes) before the measured ones.
  "$WINE" "$EXE" --version >/dev/null 2>&1
  measure "Windows program under Wine" "$WINE" "$EXE" "$(winepath -w "$WORK/pictures")"
  measure "Linux program (Qt, xcb)" env QT_QPA_PLATFORM=xcb "$LINUX" "$WORK/pictures"
  wineserver -k
  exit 0
fi

[ $# -ge 2 ] || { echo "usage: $0 VELMORA_EXE VELMORA_LINUX [RUNS]" >&2; exit 2; }
EXE="$(realpath "$1")"
LINUX="$(realpath "$2")"
RUNS="${3:-5}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/fb" "$WORK/pictures" "$WORK/home"
python3 - "$WORK/pictures" <<'PY'
import os, struct, sys
for i in range(20):
    w, h = 400, 300
    rgb = (220, 30, 30) if i == 0 else (30, 30, 220)
    data = bytes((rgb[2], rgb[1], rgb[0])) * w * h
    with open(os.path.join(sys.argv[1], 'p%02d.bmp' % i), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54))
        f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0))
        f.write(data)
PY
export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME="$WORK/home"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24 -fbdir $WORK/fb" \
  "$0" --inside "$EXE" "$LINUX" "$RUNS" "$WORK"
