#!/usr/bin/env bash
# Smoke test of the viewer under the xfwm4 window manager on an X screen that gets
# two RandR monitors while the viewer runs, first the right one primary, then the
# left one:
#
# - started on a folder, the viewer is placed without a fight with the window
#   manager: at most a handful of ConfigureNotify events reach its window in the
#   2 s after it appears, and again in the 2 s after each change of the monitors,
#   and then the window is left in peace (a fight goes on for ever);
# - each time its window covers the primary monitor, and no pixel of the window
#   is left undrawn (pure black; the viewer's frame is nowhere black).
#
#   monitors_smoke.sh VELMORA_BINARY SCREEN_PROBE PICTURE_FOLDER
#
# SCREEN_PROBE counts the black pixels of a rectangle of the screen. Exits with 77
# (skipped), saying why, when xvfb-run, xfwm4, xrandr, xev, xwininfo or xdotool is
# missing.
set -uo pipefail
export LC_ALL=C.UTF-8

# At most this many ConfigureNotify events in the 2 s after a change of the
# monitors: xfwm4 moves, resizes and restacks a full-screen window a few times
# while it settles, more often when the machine is busy (up to 9 seen for one
# change). A fight with the window manager gives about a hundred a second.
MAX_CONFIGURES_PER_CHANGE=12
# At most this many in the 2 s after that, once the window has settled.
MAX_CONFIGURES_SETTLED=1

if [ "${1:-}" = "--inside" ]; then
  shift
  VELMORA="$1"
  PROBE="$2"
  PICTURES="$3"
  # shellcheck source=tests/smoke/xvfb_session.sh
  . "$(dirname "$0")/xvfb_session.sh"
  wait_for_server

  HOME="$DESKTOP_HOME" xfwm4 >/dev/null 2>&1 &
  DESKTOP_PIDS+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "xfwm4 did not start"

  "$VELMORA" "$PICTURES" &
  PID=$!
  VIEWER=""
  for _ in $(seq 100); do
    VIEWER=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
    [ -n "$VIEWER" ] && break
    sleep 0.1
  done
  [ -n "$VIEWER" ] || fail "the viewer did not appear"

  # Counts the ConfigureNotify events of the viewer's window for 2 s, running $@
  # first (a change of the monitors, or nothing).
  configures() {
    local log="$WORK_INSIDE/xev.log" xev_pid
    xev -id "$VIEWER" -event structure >"$log" 2>&1 &
    xev_pid=$!
    sleep 0.3
    "$@"
    sleep 2
    kill "$xev_pid" 2>/dev/null
    wait "$xev_pid" 2>/dev/null
    grep -c '^ConfigureNotify' "$log"
  }
  # Fails unless the viewer's window covers the rectangle $1 x $2, $3 wide, $4 high,
  # and no pixel of the window is black once the folder is shown.
  covers_and_filled() {
    local info x y w h counts black total
    info="$(xwininfo -id "$VIEWER")"
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/.*Width: *//p' <<<"$info")
    h=$(sed -n 's/.*Height: *//p' <<<"$info")
    [ "$x" -le "$1" ] && [ "$y" -le "$2" ] && [ $((x + w)) -ge $(($1 + $3)) ] && [ $((y + h)) -ge $(($2 + $4)) ] ||
      fail "$5: the window (${w}x${h}+${x}+${y}) does not cover the primary monitor (${3}x${4}+${1}+${2})"
    counts="$("$PROBE" "$x" "$y" "$w" "$h")" || fail "$5: the screen could not be read"
    read -r black total <<<"$counts"
    [ "$black" -eq 0 ] || fail "$5: $black of the window's $total pixels are left black"
  }

  # Fails when more than $1 changes' worth of ConfigureNotify events come in the 2 s
  # after running $3 (a change of the monitors, or nothing), or any but a few in the
  # 2 s after those; $2 says when.
  settles() {
    local changes="$1" when="$2" count
    shift 2
    count=$(configures "$@")
    [ "$count" -le $((changes * MAX_CONFIGURES_PER_CHANGE)) ] || fail "$count ConfigureNotify events in 2 s $when"
    count=$(configures true)
    [ "$count" -le "$MAX_CONFIGURES_SETTLED" ] || fail "$count ConfigureNotify events in the next 2 s $when: no end"
  }

  settles 1 "after the start" true
  # The scan pauses for a second before the folder is shown (settles waited 4 s).
  covers_and_filled 0 0 1920 1080 "after the start"

  # The X screen becomes two monitors side by side, the right one primary; then the
  # left one becomes the primary one.
  right_primary() {
    xrandr --setmonitor LEFT 960/254x1080/286+0+0 screen >/dev/null 2>&1 &&
      xrandr --setmonitor '*RIGHT' 960/254x1080/286+960+0 none >/dev/null 2>&1
  }
  left_primary() {
    xrandr --setmonitor '*LEFT' 960/254x1080/286+0+0 none >/dev/null 2>&1 &&
      xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none >/dev/null 2>&1
  }
  # Each xrandr --setmonitor is one change of the screens.
  settles 2 "after two monitors came" right_primary
  covers_and_filled 960 0 960 1080 "with the right monitor primary"
  settles 2 "after the primary one changed" left_primary
  covers_and_filled 0 0 960 1080 "with the left monitor primary"

  kill -0 "$PID" 2>/dev/null || fail "the viewer ended early"
  kill "$PID"
  wait "$PID" 2>/dev/null
  end_desktop
  exit 0
fi

if [ $# -ne 3 ]; then
  echo "usage: $0 VELMORA_BINARY SCREEN_PROBE PICTURE_FOLDER" >&2
  exit 2
fi
for tool in xvfb-run xfwm4 xrandr xev xwininfo xdotool xprop xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

VELMORA="$(realpath "$1")"
PROBE="$(realpath "$2")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home" "$WORK/desktop-home" "$WORK/pictures" "$WORK/runtime" "$WORK/inside"
chmod 700 "$WORK/runtime"
cp "$3"/* "$WORK/pictures/"
export HOME="$WORK/home" DESKTOP_HOME="$WORK/desktop-home" WORK_INSIDE="$WORK/inside"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb

# shellcheck source=tests/smoke/xvfb_session.sh
. "$(dirname "$0")/xvfb_session.sh"
run_session "$WORK/xvfb.log" "+extension RANDR" "$0" "$VELMORA" "$PROBE" "$WORK/pictures"
echo "PASS"
