#!/usr/bin/env bash
# Smoke test of the viewer on a real X server (Xvfb) driven by real X input
# (xdotool): start, confirm the folder picker on a folder of pictures, drag, open the
# go-to dialog from the context menu and close it with Escape, then end the program
# with Escape. The program must exit with status 0 and leave its home folder, new
# and empty at the start, empty. The program runs under the POSIX locale (no LANG,
# as on a minimal installation) and must still give its windows their titles in
# WM_NAME as the text they are; the tools that look for them run under C.UTF-8.
#
#   xvfb_smoke.sh VELMORA_BINARY PICTURE_FOLDER
#
# Exits with 77 (skipped) when xvfb-run or xdotool is not installed.
set -uo pipefail

if [ "${1:-}" = "--inside" ]; then
  shift
  VELMORA="$1"
  PICTURES="$2"

  fail() {
    echo "FAIL: $*" >&2
    [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
    exit 1
  }
  # Prints the id of the first window titled exactly $1, waiting up to 10 s.
  window() {
    local id
    for _ in $(seq 100); do
      id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1)
      if [ -n "$id" ]; then
        echo "$id"
        return 0
      fi
      sleep 0.1
    done
    return 1
  }
  # Waits up to 10 s until no window is titled exactly $1.
  gone() {
    for _ in $(seq 100); do
      xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
      sleep 0.1
    done
    return 1
  }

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
  sleep 0.5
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
  xdotool mousemove 1200 600 click 3
  sleep 0.5
  xdotool key Down Down Return
  window "转到..." >/dev/null || fail "the go-to dialog did not open"
  sleep 0.3
  xdotool key Escape
  gone "转到..." || fail "Escape did not close the go-to dialog"
  sleep 0.3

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
  exit 0
fi

if [ $# -ne 2 ]; then
  echo "usage: $0 VELMORA_BINARY PICTURE_FOLDER" >&2
  exit 2
fi
if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null || ! command -v xprop >/dev/null; then
  echo "SKIP: xvfb-run, xdotool or xprop is not installed"
  exit 77
fi

VELMORA="$(realpath "$1")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home" "$WORK/pictures" "$WORK/runtime"
chmod 700 "$WORK/runtime"
cp "$2"/* "$WORK/pictures/"

export HOME="$WORK/home"
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR="$WORK/runtime"
export QT_QPA_PLATFORM=xcb
export LC_ALL=C.UTF-8

timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --inside "$VELMORA" "$WORK/pictures"
RESULT=$?
[ "$RESULT" -eq 0 ] || exit "$RESULT"

WRITTEN="$(find "$HOME" -mindepth 1)"
if [ -n "$WRITTEN" ]; then
  echo "FAIL: files were written into the home folder:" >&2
  echo "$WRITTEN" >&2
  exit 1
fi
echo "PASS"
