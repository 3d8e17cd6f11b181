#!/usr/bin/env bash
# The viewer on a real X server (Xvfb) converts pictures into the display's colours as the
# root window's _ICC_PROFILE gives them. The viewer draws pictures blended over its
# background, so the screen is compared with itself: a one-colour untagged picture shown on
# an Adobe RGB display (the profile put on the root window) must look exactly (within 1) like
# a picture of Little CMS's conversion of that colour into Adobe RGB shown with no profile
# set, and unlike the picture itself; with --no-colour-management it looks like the picture
# again.
#
#   colour_smoke.sh VELMORA_BINARY ICC_ROOT_TOOL
#
# Exits with 77 (skipped) when xvfb-run is not installed.
set -uo pipefail
export LC_ALL=C.UTF-8
# The viewer runs on the X server, whatever platform the calling environment names (the
# test command sets the offscreen one for the window tests).
export QT_QPA_PLATFORM=xcb
HERE="$(cd "$(dirname "$0")" && pwd)"

if [ "${1:-}" = "--inside" ]; then
  shift
  VELMORA="$1"
  TOOL="$2"
  WORK="$3"
  # shellcheck source=tests/smoke/xvfb_session.sh
  . "$HERE/xvfb_session.sh"
  wait_for_server
  mkdir -p "$WORK/stored" "$WORK/converted" "$WORK/home"
  "$TOOL" adobe "$WORK/adobe.icc" || fail "cannot make the profile"
  read -r -a converted < <("$TOOL" expect "$WORK/adobe.icc" 200 60 30) || fail "no expected colour"
  "$TOOL" picture "$WORK/stored/colour.bmp" 1920 1080 200 60 30 || fail "cannot write the picture"
  "$TOOL" picture "$WORK/converted/colour.bmp" 1920 1080 "${converted[@]}" || fail "cannot write the picture"

  # Starts the viewer on FOLDER with the given options and prints the colour of a point in
  # the lower left of the screen (away from the pointer, which starts in the middle) once it
  # has settled (the same for a second), then ends the viewer.
  shown() {
    local folder="$1" last="" now=""
    shift
    HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/home" "$VELMORA" "$@" "$folder" >/dev/null 2>&1 &
    PID=$!
    window Velmora >/dev/null || fail "no viewer window"
    sleep 2
    for _ in $(seq 20); do
      now=$(python3 "$HERE/xwd_pixels.py" "$WORK/Xvfb_screen0" 400,800)
      [ "$now" = "$last" ] && break
      last="$now"
      sleep 1
    done
    kill "$PID" 2>/dev/null
    wait "$PID" 2>/dev/null
    PID=
    gone Velmora || fail "the viewer did not end"
    echo "$now"
  }
  near() {
    local a b
    read -r -a a <<<"$1"
    read -r -a b <<<"$2"
    for c in 0 1 2; do
      local d=$((a[c] - b[c]))
      [ "${d#-}" -le 1 ] || return 1
    done
  }

  plain=$(shown "$WORK/stored")
  expected=$(shown "$WORK/converted")
  "$TOOL" set "$WORK/adobe.icc" || fail "cannot set _ICC_PROFILE"
  managed=$(shown "$WORK/stored")
  raw=$(shown "$WORK/stored" --no-colour-management)
  echo "shown: untagged $plain; on Adobe RGB $managed (expected $expected); unmanaged $raw"
  near "$managed" "$expected" || fail "on the Adobe RGB display the picture shows $managed, not $expected"
  near "$managed" "$plain" && fail "the display's profile changed nothing ($managed)"
  [ "$raw" = "$plain" ] || fail "--no-colour-management shows $raw, not $plain"
  exit 0
fi

command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
[ $# -eq 2 ] || { echo "usage: $0 VELMORA_BINARY ICC_ROOT_TOOL" >&2; exit 2; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# shellcheck source=tests/smoke/xvfb_session.sh
. "$HERE/xvfb_session.sh"
run_session "$WORK/xvfb.log" "-fbdir $WORK" "$0" "$1" "$2" "$WORK"
