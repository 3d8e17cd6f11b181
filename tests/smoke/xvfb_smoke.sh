#!/usr/bin/env bash
# Smoke test of the viewer on a real X server (Xvfb) driven by real X input
# (xdotool): start, confirm the folder picker on a folder of pictures, drag, open the
# go-to dialog from the context menu and close it with Escape, change the primary
# screen's resolution (xrandr), then end the program with Escape. Then start it on
# a folder and press Escape as soon as its window has the keyboard, in the pause
# after the scan: the viewer must end before the folder's first frame is drawn (the
# screen, which Xvfb keeps in a file, never shows the folder's picture; how fast is
# measured by bench/escape_latency.sh --pause). Each dialog must
# have the keyboard focus when it appears. The program must exit with status 0 and
# leave its home folder, new and empty at the start, empty, also with the D-Bus X11
# launcher installed and no session bus running. The program runs under the POSIX
# locale (no LANG, as on a minimal installation) and must still give its windows
# their titles in WM_NAME as the text they are; the tools that look for them run
# under C.UTF-8.
#
#   xvfb_smoke.sh [--desktop] VELMORA_BINARY PICTURE_FOLDER
#
# --desktop runs the same session on a desktop: the openbox window manager with a
# tint2 panel; the viewer must cover the panel.
#
# Exits with 77 (skipped) when xvfb-run or xdotool (or, with --desktop, openbox or
# tint2) is not installed.
set -uo pipefail
export LC_ALL=C.UTF-8
HERE="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--inside" ]; then
  shift
  DESKTOP="$1"
  VELMORA="$2"
  PICTURES="$3"
  PAUSE_FOLDER="$4"
  SCREEN_FILE="$5"
  # shellcheck source=tests/smoke/xvfb_session.sh
  . "$(dirname "$0")/xvfb_session.sh"
  # Fails unless the window titled exactly $1 gets the keyboard focus within 5 s.
  focused() {
    local id focus
    id=$(window "$1") || fail "no window titled $1"
    for _ in $(seq 50); do
      focus=$(xdotool getwindowfocus 2>/dev/null)
      [ "$focus" = "$id" ] && return 0
      sleep 0.1
    done
    fail "$1 does not have the keyboard focus (focus: ${focus:-none}, window: $id)"
  }
  # The viewer starts only once the server answers.
  wait_for_server

  if [ "$DESKTOP" = 1 ]; then
    # The desktop's programs keep their settings and caches in a home of their own,
    # so that the program's home stays for the program alone.
    HOME="$DESKTOP_HOME" openbox >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    sleep 1
    HOME="$DESKTOP_HOME" tint2 >/dev/null 2>&1 &
    DESKTOP_PIDS+=($!)
    for _ in $(seq 100); do
      xdotool search --class tint2 >/dev/null 2>&1 && break
      sleep 0.1
    done
    xdotool search --class tint2 >/dev/null 2>&1 || fail "the panel did not start"
  fi

  # Fails unless window $1's WM_NAME, as the window manager reads it, is $2.
  title() {
    local name
    name="$(xprop -id "$1" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z_0-9]*) = "\(.*\)"$/\1/p')"
    [ "$name" = "$2" ] || fail "WM_NAME of the window titled '$2' is '$name'"
  }

  # The picker opens at the current directory: start in the picture folder.
  cd "$PICTURES" || fail "no picture folder"
  env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES "$VELMORA" &
  PID=$!

  VIEWER="$(window "Velmora")" || fail "the viewer did not appear"
  title "$VIEWER" "Velmora"
  PICKER="$(window "属性设置")" || fail "the folder picker did not come up by itself"
  title "$PICKER" "属性设置"
  focused "属性设置"
  sleep 0.5
  # The viewer covers the whole screen, panel included.
  GEOMETRY=$(xdotool getwindowgeometry "$VIEWER")
  case "$GEOMETRY" in
    *"Position: 0,0"*"Geometry: 1920x1080"*) ;;
    *) fail "the viewer does not cover the screen: $GEOMETRY" ;;
  esac
  xdotool key Return
  gone "属性设置" || fail "the folder picker stayed open"
  # The scan pauses for a second before the folder is shown.
  sleep 2

  xdotool mousemove 900 540 mousedown 1
  for x in 850 800 750 700 650; do
    xdotool mousemove "$x" 540
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.3

  # The context menu where the right button is released; its second item is Go to.
  # On a busy machine the menu can come up after the keys were sent: then a click
  # beside it closes the menu (if any; on the viewer itself a click without movement
  # changes nothing) and the choice is made again, waiting longer.
  opened=0
  for delay in 0.5 1.5 3; do
    xdotool mousemove 1200 600 click 3
    sleep "$delay"
    xdotool key Down Down Return
    if window "转到..." 50 >/dev/null; then
      opened=1
      break
    fi
    xdotool mousemove 300 300 click 1
    sleep 0.5
  done
  [ "$opened" = 1 ] || fail "the go-to dialog did not open"
  focused "转到..."
  sleep 0.3
  xdotool key Escape
  gone "转到..." || fail "Escape did not close the go-to dialog"
  focused "Velmora"
  sleep 0.3

  # A resolution change of the primary screen (a RandR monitor replacing the
  # screen's): the viewer covers the new primary screen.
  if command -v xrandr >/dev/null; then
    xrandr --setmonitor SMALLER 1280/339x720/191+0+0 screen >/dev/null 2>&1 || fail "xrandr could not change the screen"
    for _ in $(seq 50); do
      GEOMETRY=$(xdotool getwindowgeometry "$VIEWER")
      case "$GEOMETRY" in *"Position: 0,0"*"Geometry: 1280x720"*) break ;; esac
      sleep 0.1
    done
    case "$GEOMETRY" in
      *"Position: 0,0"*"Geometry: 1280x720"*) ;;
      *) fail "the viewer does not follow the screen change: $GEOMETRY" ;;
    esac
  else
    echo "note: xrandr is not installed; the screen change is not tried"
  fi

  kill -0 "$PID" 2>/dev/null || fail "the viewer ended early"
  xdotool key Escape
  for _ in $(seq 100); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PID" 2>/dev/null && fail "Escape did not end the viewer"
  wait "$PID"
  STATUS=$?
  [ "$STATUS" -eq 0 ] || fail "the viewer exited with status $STATUS"

  # Escape during the pause after the scan of a folder named on the command line:
  # the window appears, the start-up timer scans 0.1 s later and the pause lasts 1 s.
  # The folder's one picture, plain magenta, would fill the middle of the screen once
  # its first frame is drawn: it must never show there before the viewer has ended
  # (the points leave out the middle, where the pointer is drawn).
  env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_MESSAGES "$VELMORA" "$PAUSE_FOLDER" &
  PID=$!
  window "Velmora" >/dev/null || fail "the viewer did not appear on a folder"
  python3 "$HERE/xwd_pixels.py" "$SCREEN_FILE" --until-gone "$PID" 1100,500 860,460 1060,620 \
    >"$PAUSE_FOLDER.seen" &
  WATCHER=$!
  focused "Velmora"
  kill -0 "$PID" 2>/dev/null || fail "the viewer ended before Escape"
  xdotool key Escape
  # A viewer that does not end is ended after 20 s, so that the test fails instead of
  # hanging.
  (sleep 20 && kill "$PID" 2>/dev/null) &
  WATCHDOG=$!
  wait "$PID"
  STATUS=$?
  kill "$WATCHDOG" 2>/dev/null
  wait "$WATCHER" || fail "the screen could not be read while the viewer ran"
  [ -s "$PAUSE_FOLDER.seen" ] || fail "the screen could not be read while the viewer ran"
  [ "$STATUS" -eq 0 ] || fail "the viewer exited with status $STATUS after Escape during the pause"
  while read -r r g b; do
    if [ "$r" -gt 180 ] && [ "$g" -lt 90 ] && [ "$b" -gt 180 ]; then
      fail "the folder's first frame was drawn before Escape during the pause ended the viewer"
    fi
  done <"$PAUSE_FOLDER.seen"
  echo "Escape during the pause ended the viewer before the folder was drawn"

  end_desktop
  exit 0
fi

DESKTOP=0
if [ "${1:-}" = "--desktop" ]; then
  DESKTOP=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--desktop] VELMORA_BINARY PICTURE_FOLDER" >&2
  exit 2
fi
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || ! command -v xprop >/dev/null ||
  ! command -v python3 >/dev/null; then
  echo "SKIP: xvfb-run, xdotool, xprop or python3 is not installed"
  exit 77
fi
if [ "$DESKTOP" = 1 ] && { ! command -v openbox >/dev/null || ! command -v tint2 >/dev/null; }; then
  echo "SKIP: openbox or tint2 is not installed"
  exit 77
fi

VELMORA="$(realpath "$1")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home" "$WORK/desktop-home" "$WORK/pictures" "$WORK/runtime" "$WORK/pause" "$WORK/fb"
export DESKTOP_HOME="$WORK/desktop-home"
chmod 700 "$WORK/runtime"
cp "$2"/* "$WORK/pictures/"
# The pause folder's picture: 400 x 300 plain magenta, a 24-bit BMP file.
python3 - "$WORK/pause/magenta.bmp" <<'PY'
import struct, sys
w, h = 400, 300
row = bytes((255, 0, 255)) * w
data = row * h
with open(sys.argv[1], 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54))
    f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0))
    f.write(data)
PY

export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR="$WORK/runtime"
export QT_QPA_PLATFORM=xcb
# No session bus: with dbus-x11 installed, a connection would start one and write
# under ~/.dbus unless the program prevents it.
unset DBUS_SESSION_BUS_ADDRESS
export LC_ALL=C.UTF-8

# shellcheck source=tests/smoke/xvfb_session.sh
. "$(dirname "$0")/xvfb_session.sh"
run_session "$WORK/xvfb.log" "-fbdir $WORK/fb" "$0" "$DESKTOP" "$VELMORA" "$WORK/pictures" "$WORK/pause" \
  "$WORK/fb/Xvfb_screen0"

WRITTEN="$(find "$HOME" -mindepth 1)"
if [ -n "$WRITTEN" ]; then
  echo "FAIL: files were written into the home folder:" >&2
  echo "$WRITTEN" >&2
  exit 1
fi
echo "PASS"
