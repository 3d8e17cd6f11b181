#!/usr/bin/env bash
# Counts how often the viewer wakes up while it sits idle: under Xvfb the viewer is
# started on FOLDER (its first picture current), left alone until it has drawn the
# first picture and its loader has decoded the pictures around it (its CPU time has
# stopped growing), and then watched for SECONDS seconds (20 unless given). A wake-up
# is a context switch of any of its threads, voluntary or not, as
# /proc/PID/task/*/status counts them. Prints the count and the rate per second,
# overall and per thread. Goal: at most 1 wake-up a second.
#
#   bench/idle_wakeups.sh VELMORA_BINARY FOLDER [SECONDS]
#
# For example: bench/idle_wakeups.sh build/dev/velmora samples
set -uo pipefail
export LC_ALL=C.UTF-8

if [ "${1:-}" = "--inside" ]; then
  VELMORA="$2"
  FOLDER="$3"
  SECONDS_IDLE="$4"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done

  # Context switches of each thread of process $1, one "tid name count" line each.
  switches() {
    local task name count
    for task in /proc/"$1"/task/*; do
      name=$(cat "$task/comm" 2>/dev/null | tr ' ' '_')
      count=$(awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null)
      [ -n "$count" ] && echo "${task##*/} ${name:-?} $count"
    done
  }
  # User and system CPU time of process $1, in clock ticks.
  cpu() {
    sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $12 + $13 }'
  }

  "$VELMORA" "$FOLDER" &
  PID=$!
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 || {
    echo "the viewer did not appear" >&2
    kill "$PID"
    exit 1
  }
  # The pause after the scan, the first frame, and the loader's decodes around the
  # first picture: wait until a whole second passes without CPU time.
  sleep 1.5
  last=$(cpu "$PID")
  for _ in $(seq 60); do
    sleep 1
    now=$(cpu "$PID")
    [ "$now" = "$last" ] && break
    last=$now
  done

  before=$(switches "$PID")
  sleep "$SECONDS_IDLE"
  after=$(switches "$PID")
  kill -0 "$PID" 2>/dev/null || {
    echo "the viewer ended while it was watched" >&2
    exit 1
  }
  xdotool key Escape
  wait "$PID"

  # Threads present at both readings; a thread that came or went meanwhile is named.
  join <(echo "$before" | sort) <(echo "$after" | sort) | awk -v s="$SECONDS_IDLE" '
    { d = $5 - $3; total += d; printf "  thread %s (%s): %d\n", $1, $2, d }
    END { printf "idle wake-ups over %d s: %d, %.2f per second\n", s, total, total / s }'
  comm -3 <(echo "$before" | cut -d' ' -f1,2 | sort) <(echo "$after" | cut -d' ' -f1,2 | sort) |
    sed 's/^[[:space:]]*/  thread not present at both readings: /'
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "usage: $0 VELMORA_BINARY FOLDER [SECONDS]" >&2
  exit 2
fi
VELMORA="$(realpath "$1")"
FOLDER="$(realpath "$2")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1920x1080x24" "$0" --inside "$VELMORA" "$FOLDER" "${3:-20}"
