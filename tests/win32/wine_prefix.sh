#!/usr/bin/env bash
# The Wine prefix the Windows tests run in: a fresh one of the build's own, made once,
# with the settings the tests rely on.
#
#   wine_prefix.sh run PREFIX WINE PROGRAM [ARGS...]   runs PROGRAM under WINE in PREFIX
#                                                      (the tests' emulator), making the
#                                                      prefix first when it is missing
#   wine_prefix.sh start PREFIX    makes the prefix if needed and keeps its wineserver
#                                  running, so that each test does not start one anew
#   wine_prefix.sh stop PREFIX     ends that wineserver
#
# Settings: windows are not handed to a window manager (X11 Driver, Managed=N: without
# one, Wine would wait for it), and SimSun (宋体) is drawn with AR PL UMing CN, a Ming
# face of Debian's fonts-arphic-uming, where Wine would otherwise show boxes.
set -euo pipefail
export LC_ALL=C.UTF-8

[ $# -ge 2 ] || {
  echo "usage: $0 run|start|stop PREFIX ..." >&2
  exit 2
}
command="$1"
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all
# No Mono and no Gecko: the tests need neither, and fetching them is slow.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE_LOADER=/usr/lib/wine/wine64
[ -x "$WINE_LOADER" ] || WINE_LOADER=wine

make_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # One maker at a time: ctest runs tests in parallel.
    flock 9
    if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
      rm -rf "$WINEPREFIX"
      "$WINE_LOADER" wineboot --init >/dev/null 2>&1
      "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
      "$WINE_LOADER" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ /d 'AR PL UMing CN' /f \
        >/dev/null 2>&1
      # The registry reaches the prefix's files when the server goes.
      wineserver -w </dev/null >/dev/null 2>&1
      touch "$WINEPREFIX/.velmora-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "$command" in
  run)
    make_prefix
    wine="$1"
    shift
    # Now and then, while other programs load the machine, Wine's loader ends with status 1
    # within milliseconds and without a word, before the program has run: the test would
    # fail with no output at all, whichever test it was. Such a start is tried again, twice
    # at most. A program that wrote anything at all has run, and is never run again.
    out="$(mktemp)"
    err="$(mktemp)"
    trap 'rm -f "$out" "$err"' EXIT
    for attempt in 1 2 3; do
      status=0
      "$wine" "$@" >"$out" 2>"$err" || status=$?
      if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 3 ]; then
        break
      fi
    done
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
  start)
    make_prefix
    # The server goes into the background; it must not hold the caller's output open
    # (ctest waits for that to close). One that runs already (a start repeated) stays.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # The first program in a prefix starts Wine's own services (services.exe,
    # winedevice.exe), which then live as long as the server and inherit that program's
    # output: started here, with no output, so that no test's output is held open.
    "$WINE_LOADER" cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "$0: unknown command $command" >&2
    exit 2
    ;;
esac
