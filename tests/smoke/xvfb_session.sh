# Shared by the smoke tests on Xvfb (sourced, not run): a session runs the test's
# own script again "--inside" a server of its own.

# Inside: the ids of the desktop programs started (window manager, panel), ended by
# fail and by end_desktop; PID is the viewer's.
DESKTOP_PIDS=()
fail() {
  echo "FAIL: $*" >&2
  [ -n "${PID:-}" ] && kill "$PID" 2>/dev/null
  end_desktop
  exit 1
}
end_desktop() {
  for p in "${DESKTOP_PIDS[@]}"; do kill "$p" 2>/dev/null; done
}

# The deadlines below only fail a hang: on a busy machine a first start (a fresh HOME
# builds its font cache) can take many seconds.

# Inside: waits up to 60 s for the server to answer, so that a server that did not
# come up (status 3) is told apart from a viewer that fails to connect.
wait_for_server() {
  for _ in $(seq 600); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the X server on $DISPLAY does not answer" >&2
  exit 3
}

# Inside: prints the id of the first visible window titled exactly $1, waiting up to
# $2 tenths of a second (60 s when not given).
window() {
  local id
  for _ in $(seq "${2:-600}"); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Inside: waits up to 30 s until no visible window is titled exactly $1.
gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Outside: runs `SCRIPT --inside ARGS...` under xvfb-run on a 1920 x 1080 screen with
# the server options SERVER_OPTIONS, its messages in LOG, and exits with the
# script's status when it failed (printing the server's messages). A server number
# of its own, picked at random: xvfb-run -a races with other runs starting at the
# same moment (the smoke tests run in parallel under ctest -j). A server that never
# answers (3) is a fault of the machine, not of the program: one more try on another
# server number. -noreset: without a window manager nothing keeps a connection open,
# and a server that resets when its last client leaves (after the readiness probe,
# or after one viewer ends and before the next starts) refuses connections meanwhile.
run_session() {
  local log="$1" options="$2" script="$3" result
  shift 3
  for _ in 1 2; do
    timeout 120 xvfb-run -a -n $((100 + RANDOM % 800)) -e "$log" -s "-screen 0 1920x1080x24 -noreset $options" \
      "$script" --inside "$@"
    result=$?
    [ "$result" -eq 3 ] || break
  done
  if [ "$result" -ne 0 ]; then
    echo "--- the X server's messages:" >&2
    cat "$log" >&2
    exit "$result"
  fi
}
