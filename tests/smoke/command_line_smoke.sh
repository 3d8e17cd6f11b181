#!/usr/bin/env bash
# The program's command line from outside, as a shell or a desktop starts it:
# --help and --version print and exit 0 without any display, and a path that does
# not exist or cannot be read gives exactly one line on standard error, exit status
# 2 and no window. The window system is X11 with no display named, so any attempt
# to start the window system would end the program with a different status. Where
# no display can be reached, the program says so in one line and ends with status 1.
# No display server is needed.
#
#   command_line_smoke.sh VELMORA_BINARY
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 VELMORA_BINARY" >&2
  exit 2
fi
VELMORA="$(realpath "$1")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILED=0

# Runs the program with the given arguments and no display; leaves the status in
# STATUS and the outputs in OUT and ERR.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 10 "$VELMORA" "$@" \
    >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  OUT="$(cat "$WORK/out")"
  ERR="$(cat "$WORK/err")"
}
expect() {
  local what="$1" status="$2" out="$3" err="$4"
  if [ "$STATUS" -ne "$status" ] || [ "$OUT" != "$out" ] || [ "$ERR" != "$err" ]; then
    echo "FAIL: $what: status $STATUS (expected $status)" >&2
    echo "  stdout: $OUT" >&2
    echo "  stderr: $ERR" >&2
    FAILED=1
  fi
}

run --version
expect "--version" 0 "$("$VELMORA" --version | head -n 1)" ""
case "$OUT" in
  "velmora "[0-9]*) ;;
  *) echo "FAIL: --version printed '$OUT'" >&2; FAILED=1 ;;
esac

run --help
expect "--help" 0 "$OUT" ""
case "$OUT" in
  "Usage: velmora [--fit] [FOLDER | PICTURE]"*) ;;
  *) echo "FAIL: --help printed '$OUT'" >&2; FAILED=1 ;;
esac

MISSING="$WORK/no such folder/picture.jpg"
run "$MISSING"
expect "a missing picture" 2 "" "velmora: cannot open '$MISSING': No such file or directory"

# A name that is not UTF-8 is named as the bytes it is.
BYTES="$WORK/$(printf 'caf\xe9')"
run "$BYTES"
expect "a missing name in Latin-1" 2 "" "velmora: cannot open '$BYTES': No such file or directory"

mkdir "$WORK/closed"
chmod 000 "$WORK/closed"
if [ "$(id -u)" -ne 0 ]; then
  run "$WORK/closed"
  expect "an unreadable folder" 2 "" "velmora: cannot open '$WORK/closed': Permission denied"
fi
chmod 700 "$WORK/closed"

run --no-such-option
expect "an unknown option" 2 "" "velmora: unknown option '--no-such-option' (try 'velmora --help')"

# No display to be reached: one line naming the reason and status 1, not Qt's abort
# (status 134). The program is given a folder that opens, so that only the display
# can stop it.
nodisplay() {
  local what="$1" reason_pattern="$2"
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE "$@" timeout 10 "$VELMORA" "$WORK" \
    >"$WORK/out" 2>"$WORK/err"
  STATUS=$?
  OUT="$(cat "$WORK/out")"
  ERR="$(cat "$WORK/err")"
  # shellcheck disable=SC2053
  if [ "$STATUS" -ne 1 ] || [ -n "$OUT" ] || [ "$(wc -l <"$WORK/err")" -ne 1 ] ||
    [[ "$ERR" != "velmora: cannot open a display: "$reason_pattern ]]; then
    echo "FAIL: $what: status $STATUS (expected 1)" >&2
    echo "  stdout: $OUT" >&2
    echo "  stderr: $ERR" >&2
    FAILED=1
  fi
}
nodisplay "no display named" "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"
# An X display no server answers: a number with neither a socket file nor an
# abstract socket (another test's Xvfb may be running).
N=200
while [ -e "/tmp/.X11-unix/X$N" ] || grep -q "@/tmp/.X11-unix/X$N\$" /proc/net/unix 2>/dev/null; do
  N=$((N + 1))
done
nodisplay "an X display that refuses" "*:$N" DISPLAY=":$N"
# A Wayland display that is not there, where Qt's Wayland plugin is installed.
if ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  mkdir -m 700 "$WORK/runtime"
  nodisplay "a Wayland display that is not there" "*" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=velmora-none \
    XDG_RUNTIME_DIR="$WORK/runtime"
fi

# A file the scan leaves out is named on standard error in one line before the
# viewer starts on its folder (here the display then stops it).
echo "not a picture" >"$WORK/notes.txt"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE timeout 10 "$VELMORA" "$WORK/notes.txt" \
  >"$WORK/out" 2>"$WORK/err"
STATUS=$?
NOTICE="velmora: '$WORK/notes.txt': not a picture velmora can show (its name has no picture extension); opening its folder at the first picture"
if [ "$STATUS" -ne 1 ] || [ "$(head -n 1 "$WORK/err")" != "$NOTICE" ] || [ "$(wc -l <"$WORK/err")" -ne 2 ]; then
  echo "FAIL: a file that is no picture: status $STATUS (expected 1)" >&2
  echo "  stderr: $(cat "$WORK/err")" >&2
  FAILED=1
fi

[ "$FAILED" -eq 0 ] && echo "PASS"
exit "$FAILED"
