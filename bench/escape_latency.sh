#!/usr/bin/env bash
# Times Escape to process end in the real viewer while its loader decodes a
# 24-megapixel picture: under Xvfb, the viewer is started on the tenth of twenty
# 6000 × 4000 JPEGs (bench/escape/make_photos; the command line opens its folder
# with it current). Once it is shown, the loader decodes the pictures kept around
# it, and Escape is pressed at a different moment of that work in each run, when a
# thread of the viewer other than the window thread is running (the loader inside
# a decode; between decodes it sleeps). Prints each run and the median and
# worst of RUNS runs (20 unless given). Goal: worst ≤ 300 ms.
#
# With --pause, Escape is pressed instead during the pause after the scan, 0.3 s
# after the window appears (the start-up timer scans the folder 0.1 s after the
# window is shown and the pause lasts 1 s), while the loader decodes the first
# pictures alone. Goal: worst ≤ 100 ms.
#
#   bench/escape_latency.sh [--pause] VELMORA_BINARY MAKE_PHOTOS_BINARY [RUNS]
#
# For example, after a build with -DVELMORA_BENCH=ON:
#   bench/escape_latency.sh build/dev/velmora build/dev/bench/make_photos
#   bench/escape_latency.sh --pause build/dev/velmora build/dev/bench/make_photos 10
set -uo pipefail
export LC_ALL=C.UTF-8

if [ "${1:-}" = "--inside" ]; then
  VELMORA="$2"
  PHOTOS="$3"
  RUNS="$4"
  MOMENT="$5"
  cd "$PHOTOS" || exit 1
  # Waits up to 2 s until a thread of process $1 other than its main thread runs.
  decoding() {
    local task state
    for _ in $(seq 400); do
      for task in /proc/"$1"/task/*; do
        [ "${task##*/}" = "$1" ] && continue
        state=$(sed 's/^.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)
        [ "$state" = R ] && return 0
      done
      sleep 0.005
    done
    return 1
  }
  times=()
  for run in $(seq "$RUNS"); do
    "$VELMORA" "$PHOTOS/b10.jpg" &
    PID=$!
    if [ "$MOMENT" = pause ]; then
      for _ in $(seq 500); do
        xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 && break
        sleep 0.01
      done
      sleep 0.3
    else
      # The scan's one-second pause, the picture and its next neighbour decoded for
      # the first frame, then a moment into the loader's decodes around it.
      delays=(1.8 1.9 2.0 2.1 2.2)
      sleep "${delays[run % 5]}"
      decoding "$PID" || echo "run $run: no decode seen running"
    fi
    start=$(date +%s%N)
    xdotool key Escape
    wait "$PID"
    status=$?
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    echo "run $run: ${ms} ms (exit status $status)"
    times+=("$ms")
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  median=$(echo "$sorted" | sed -n "$(((RUNS + 1) / 2))p")
  worst=$(echo "$sorted" | tail -n 1)
  if [ "$MOMENT" = pause ]; then
    echo "Escape to process end during the pause after the scan: median ${median} ms, worst ${worst} ms of ${RUNS} runs"
  else
    echo "Escape to process end while decoding 24 MP: median ${median} ms, worst ${worst} ms of ${RUNS} runs"
  fi
  exit 0
fi

MOMENT=decoding
if [ "${1:-}" = "--pause" ]; then
  MOMENT=pause
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--pause] VELMORA_BINARY MAKE_PHOTOS_BINARY [RUNS]" >&2
  exit 2
fi
VELMORA="$(realpath "$1")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
"$2" "$WORK/photos" || exit 1
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
# -noreset: the server stays up between runs, when its last client has gone.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24 -noreset" "$0" --inside "$VELMORA" "$WORK/photos" "${3:-20}" "$MOMENT"
