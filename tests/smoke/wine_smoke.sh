#!/usr/bin/env bash
# Smoke test of the Windows program under Wine on a real X server (Xvfb), driven by
# real X input (xdotool), in a Wine prefix of its own made for the test:
#   - with no argument the folder picker comes up by itself with the keyboard focus,
#     and confirming it shows the folder's first picture in the middle of the screen;
#   - "velmora.exe FOLDER" and "velmora.exe PICTURE" show the right picture there;
#   - moved and shrunk by another program (move_window.exe, built beside velmora.exe),
#     the window covers the screen again with the picture in the middle;
#   - a held Right key moves the strip on to the next pictures;
#   - a key held or a drag begun when the context menu opens, released in the menu,
#     does not move the strip afterwards;
#   - the context menu's Go to takes a typed number of one or two digits;
#   - Escape as soon as the window appears ends the program before the folder is drawn;
#   - the About box opens from the context menu and from the system menu (Alt+Space);
#   - a picture with a Chinese file name opens and shows;
#   - Escape ends every session with status 0;
#   - nothing is written into the prefix's registry or user folders by the program.
# Pictures are read from the screen Xvfb keeps in a file (-fbdir). The test's pictures
# are plain colours made here, so that where each one is drawn can be told apart.
#
#   wine_smoke.sh VELMORA_EXE SAMPLES_FOLDER
#
# Exits with 77 (skipped) when Wine, xvfb-run, xdotool or python3 is not installed.
set -uo pipefail
export LC_ALL=C.UTF-8

HERE="$(cd "$(dirname "$0")" && pwd)"
WIDTH=1280
HEIGHT=800

if [ "${1:-}" = "--inside" ]; then
  shift
  VELMORA="$1"
  WORK="$2"
  PID=""

  # The window helpers (window, gone); fail is this test's own.
  # shellcheck source=tests/smoke/xvfb_session.sh
  . "$HERE/xvfb_session.sh"
  fail() {
    echo "FAIL: $*" >&2
    python3 "$HERE/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" --png "$WORK/failure.png" 2>/dev/null &&
      echo "the screen at the failure: $WORK/failure.png (kept with --keep)" >&2
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    wineserver -k 2>/dev/null
    exit 1
  }
  # Fails unless the window titled exactly $1 gets the keyboard focus within 5 s.
  focused() {
    local focus name
    for _ in $(seq 50); do
      focus=$(xdotool getwindowfocus 2>/dev/null)
      name=$(xdotool getwindowname "$focus" 2>/dev/null)
      [ "$name" = "$1" ] && return 0
      sleep 0.1
    done
    fail "$1 does not have the keyboard focus (the focus is on '${name:-nothing}')"
  }
  # The colour names of the pixels at the points given (X,Y each), one a line: red,
  # green, blue or yellow for a pixel of the current picture (drawn nearly opaque),
  # "other" for anything else (the grey background, the faint neighbours).
  colours() {
    python3 "$HERE/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" "$@" | while read -r r g b; do
      if [ "$r" -gt 180 ] && [ "$g" -gt 180 ] && [ "$b" -lt 90 ]; then echo yellow
      elif [ "$r" -gt 180 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ]; then echo red
      elif [ "$g" -gt 160 ] && [ "$r" -lt 90 ] && [ "$b" -lt 90 ]; then echo green
      elif [ "$b" -gt 180 ] && [ "$r" -lt 90 ] && [ "$g" -lt 90 ]; then echo blue
      else echo other; fi
    done
  }
  # The colour of the current picture, the colour most points of a grid over the
  # screen show ("other" when none shows one). The grid leaves out the background's
  # figure in the middle of the screen, which is red.
  current() {
    local x y points=() found
    for y in $(seq 20 40 $((HEIGHT - 20))); do
      for x in $(seq 20 40 $((WIDTH - 20))); do
        if [ "$x" -lt $((WIDTH / 2 - 120)) ] || [ "$x" -gt $((WIDTH / 2 + 150)) ] ||
          [ "$y" -lt $((HEIGHT / 2 - 110)) ] || [ "$y" -gt $((HEIGHT / 2 + 130)) ]; then
          points+=("$x,$y")
        fi
      done
    done
    found=$(colours "${points[@]}" | grep -v -x other | sort | uniq -c | sort -rn | awk 'NR == 1 { print $2 }')
    echo "${found:-other}"
  }
  # Waits up to 15 s until the current picture is $1 ($2 says what is checked).
  shows() {
    local c
    for _ in $(seq 75); do
      c=$(current)
      [ "$c" = "$1" ] && return 0
      sleep 0.2
    done
    fail "$2: the current picture is '$c', not $1"
  }
  # The raw colours of a row of points across the screen, below the middle: the same
  # twice while nothing moves.
  row() {
    local x points=()
    for x in $(seq 10 37 $((WIDTH - 10))); do points+=("$x,$((HEIGHT / 2 + 100))"); done
    python3 "$HERE/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" "${points[@]}" | tr '\n' ' '
  }
  # Waits until a popup window (the context menu) is shown over the viewer, up to 5 s.
  menu_shown() {
    local before="$1"
    for _ in $(seq 50); do
      [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)" -gt "$before" ] && return 0
      sleep 0.1
    done
    return 1
  }
  # Fails unless the current picture, $1, 400 x 300 pixels, is drawn where the viewer
  # places a folder's first picture: its slot, 10 pixels larger, in the middle of the
  # screen, the picture 5 pixels inside it (a picture named on the command line is
  # placed so too). Its corners are there, and the pixels just beyond its edges are not.
  placed() {
    local left=$(((WIDTH - 410) / 2 + 5)) top=$(((HEIGHT - 310) / 2 + 5))
    local right=$((left + 399)) bottom=$((top + 299)) mid_x=$((WIDTH / 2)) mid_y=$((HEIGHT / 2))
    local inside outside
    inside=$(colours "$left,$top" "$right,$top" "$left,$bottom" "$right,$bottom" | sort -u)
    [ "$inside" = "$1" ] || fail "$2: the corners of the $1 picture are not all where they belong"
    outside=$(colours "$((left - 3)),$mid_y" "$((right + 3)),$mid_y" "$mid_x,$((top > 3 ? top - 3 : 0))" "$mid_x,$((bottom + 3))")
    if echo "$outside" | grep -q -x "$1"; then fail "$2: the $1 picture reaches beyond its place"; fi
  }
  # Starts the program with the arguments given, in the current directory, and waits
  # for its window.
  start() {
    "$WINE" "$VELMORA" "$@" >>"$WORK/program.log" 2>&1 &
    PID=$!
    window "Velmora" >/dev/null || fail "the viewer window did not appear (velmora.exe $*)"
  }
  # Ends the session with Escape and fails unless the program ends with status 0.
  escape_ends() {
    local status
    xdotool key Escape
    for _ in $(seq 100); do
      kill -0 "$PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$PID" 2>/dev/null && fail "$1: Escape did not end the program"
    wait "$PID"
    status=$?
    PID=""
    [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
  }
  # Opens the context menu with a right click at the middle of the screen and chooses
  # the item with the access key $1. On a busy machine the menu can come up after the
  # key was sent: a click beside it then closes whatever is open and the choice is
  # made again, waiting longer. $2 is the title of the window the item opens.
  choose() {
    for delay in 0.5 1.5 3; do
      xdotool mousemove $((WIDTH / 2)) $((HEIGHT - 40)) click 3
      sleep "$delay"
      xdotool key "$1"
      window "$2" 30 >/dev/null && return 0
      xdotool mousemove 20 $((HEIGHT - 20)) click 1
      sleep 0.5
    done
    fail "the context menu's item $1 did not open $2"
  }

  # The server answers before anything starts, so that a server that did not come up
  # is told apart from a program that fails.
  for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool getdisplaygeometry >/dev/null 2>&1 || {
    echo "the X server on $DISPLAY does not answer" >&2
    exit 3
  }
  # One wineserver for the whole test, kept running between the sessions.
  wineserver -p

  # 1. No argument: the picker at the current directory, confirmed from the keyboard.
  # With an empty name Enter does nothing in the picker: "." names the folder shown.
  cd "$WORK/pictures" || fail "no picture folder"
  start
  window "属性设置" >/dev/null || fail "the folder picker did not come up by itself"
  focused "属性设置"
  xdotool type --delay 100 "."
  xdotool key Return
  gone "属性设置" || fail "Enter did not confirm the folder picker"
  shows red "the folder confirmed in the picker"
  placed red "the folder confirmed in the picker"

  # 2. The context menu's Go to, a typed number and Enter.
  choose g "转到..."
  focused "转到..."
  # The number list has the keyboard: a typed number chooses it.
  xdotool key 3
  sleep 0.3
  xdotool key Return
  gone "转到..." || fail "Enter did not close the go-to dialog"
  shows blue "Go to number 3"

  # 3. The About box from the context menu, closed with Enter (its OK button).
  choose a "关于 Velmora"
  focused "关于 Velmora"
  xdotool key Return
  gone "关于 Velmora" || fail "Enter did not close the About box"
  escape_ends "the picker session"

  # 4. A folder on the command line: its first picture, in the middle.
  start "$(winepath -w "$WORK/pictures")"
  shows red "velmora.exe FOLDER"
  placed red "velmora.exe FOLDER"
  # A held Right key brings the next pictures in from the left, one after another,
  # and stops at the last.
  xdotool keydown Right
  sleep 3
  xdotool keyup Right
  shows blue "the Right key held for 3 s"
  # The About box from the system menu: Alt+Space, then its last entry.
  xdotool key alt+space
  sleep 1
  xdotool key Up Return
  window "关于 Velmora" >/dev/null || fail "the system menu's About entry did not open the About box"
  # A window started without the picker never holds the X focus here (no window
  # manager gives it): Escape reaching the box shows that it has the keyboard.
  xdotool key Escape
  gone "关于 Velmora" || fail "Escape did not close the About box"
  escape_ends "velmora.exe FOLDER"

  # 5. A picture on the command line: that picture, in the middle.
  start "$(winepath -w "$WORK/pictures/02 grn.bmp")"
  shows green "velmora.exe PICTURE"
  placed green "velmora.exe PICTURE"
  # Moved and shrunk by another program: the window covers the screen again, and the
  # picture is back in the middle of it.
  MOVER="$(dirname "$VELMORA")/move_window.exe"
  if [ -f "$MOVER" ]; then
    "$WINE" "$MOVER" >>"$WORK/program.log" 2>&1 ||
      fail "moved and shrunk by another program, the viewer did not cover the screen again"
    placed green "the window moved and shrunk by another program"
  else
    echo "SKIP (the window moved by another program): no move_window.exe beside $VELMORA"
  fi
  escape_ends "velmora.exe PICTURE"

  # 6. A Chinese file name in a Chinese folder name.
  start "$(winepath -w "$WORK/图片/山水.bmp")"
  shows yellow "velmora.exe 山水.bmp"
  placed yellow "velmora.exe 山水.bmp"
  escape_ends "velmora.exe 山水.bmp"

  # 7. Thirty pictures, red and green by turns, the 25th blue.
  start "$(winepath -w "$WORK/thirty")"
  shows red "velmora.exe FOLDER of thirty"
  # A held Right key released while the context menu is up: the menu's loop takes the
  # release. Once the menu is closed the strip must stay where it is.
  xdotool mousemove $((WIDTH / 2)) $((HEIGHT - 40))
  WINDOWS=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  xdotool keydown Right
  xdotool click 3
  menu_shown "$WINDOWS" || fail "the context menu did not come up"
  xdotool keyup Right
  sleep 0.3
  xdotool key Escape
  sleep 0.5
  kill -0 "$PID" 2>/dev/null || fail "Escape in the context menu ended the program"
  BEFORE=$(row)
  sleep 1.5
  [ "$(row)" = "$BEFORE" ] || fail "the strip moves on by itself after Right was released in the menu"
  # A drag begun before the menu, its release in the menu: a later move with no button
  # held pans nothing.
  xdotool mousemove $((WIDTH / 2)) $((HEIGHT / 2 - 100)) mousedown 1
  sleep 0.3
  WINDOWS=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  xdotool click 3
  menu_shown "$WINDOWS" || fail "the context menu did not come up during a drag"
  xdotool mouseup 1
  sleep 0.3
  xdotool key Escape
  sleep 0.5
  BEFORE=$(row)
  xdotool mousemove $((WIDTH / 2 - 300)) $((HEIGHT / 2 - 100))
  sleep 1
  [ "$(row)" = "$BEFORE" ] || fail "a move with no button held went on with the drag the menu ended"
  # Go to 25: two digits typed into the number list.
  choose g "转到..."
  focused "转到..."
  xdotool type --delay 100 "25"
  sleep 0.3
  xdotool key Return
  gone "转到..." || fail "Enter did not close the go-to dialog"
  shows blue "Go to number 25"
  escape_ends "velmora.exe FOLDER of thirty"

  # 8. Escape as soon as the window appears, in the pause after the scan (or before
  # it): the program ends before the folder's first picture is drawn.
  start "$(winepath -w "$WORK/thirty")"
  python3 "$HERE/xwd_pixels.py" "$WORK/fb/Xvfb_screen0" --until-gone "$PID" \
    $((WIDTH / 2 - 150)),$((HEIGHT / 2 - 100)) $((WIDTH / 2 + 150)),$((HEIGHT / 2 + 100)) >"$WORK/pause.seen" &
  WATCHER=$!
  escape_ends "Escape during the pause"
  wait "$WATCHER" && [ -s "$WORK/pause.seen" ] || fail "the screen could not be read while the program ran"
  while read -r r g b; do
    if [ "$r" -gt 180 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ]; then
      fail "the folder's first picture was drawn before Escape during the pause ended the program"
    fi
  done <"$WORK/pause.seen"

  wineserver -k
  exit 0
fi

KEEP=0
if [ "${1:-}" = "--keep" ]; then
  KEEP=1
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--keep] VELMORA_EXE SAMPLES_FOLDER" >&2
  exit 2
fi
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE="$(command -v wine || true)"
for tool in xvfb-run xdotool python3 wineserver winepath; do
  if [ -z "$WINE" ] || ! command -v "$tool" >/dev/null; then
    echo "SKIP: Wine, xvfb-run, xdotool or python3 is not installed"
    exit 77
  fi
done
export WINE

VELMORA="$(realpath "$1")"
SAMPLES="$(realpath "$2")"
WORK="$(mktemp -d)"
if [ "$KEEP" = 1 ]; then
  echo "work folder: $WORK"
else
  trap 'rm -rf "$WORK"' EXIT
fi
mkdir "$WORK/fb" "$WORK/pictures" "$WORK/图片" "$WORK/thirty"

# Pictures of 400 x 300 pixels in plain colours, as 24-bit BMP files, named with
# paths of one length so that their order is that of their names; the samples'
# pictures beside them in the picker's folder would change the order, so they go
# into a folder of their own, which the Chinese-name session opens.
python3 - "$WORK" <<'PY'
import os, struct, sys
work = sys.argv[1]
def bmp(path, rgb, w=400, h=300):
    row = bytes((rgb[2], rgb[1], rgb[0])) * w
    pad = (4 - len(row) % 4) % 4
    data = (row + b'\0' * pad) * h
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54))
        f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0))
        f.write(data)
bmp(os.path.join(work, 'pictures', '01 red.bmp'), (220, 30, 30))
bmp(os.path.join(work, 'pictures', '02 grn.bmp'), (30, 200, 30))
bmp(os.path.join(work, 'pictures', '03 blu.bmp'), (30, 30, 220))
bmp(os.path.join(work, '图片', '山水.bmp'), (220, 220, 30))
for i in range(1, 31):
    colour = (30, 30, 220) if i == 25 else (220, 30, 30) if i % 2 else (30, 200, 30)
    bmp(os.path.join(work, 'thirty', 'p%02d.bmp' % i), colour)
PY
cp "$SAMPLES"/* "$WORK/图片/"
rm -f "$WORK/图片/"[a-l]*  # the samples sorted before 山水.bmp would be current first

export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all
# No Mono and no Gecko: the program needs neither, and Wine would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

# The prefix: windows not handed to a window manager (without one Wine would wait for
# it), and 宋体 (SimSun) drawn with AR PL UMing CN, where Wine would show boxes.
"$WINE" wineboot --init >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /t REG_SZ /d 'AR PL UMing CN' /f >/dev/null 2>&1
wineserver -w

# What the prefix holds before and after the sessions: the registry without its time
# stamps and without the date Wine's display driver records each time it connects to
# an X server, and every file and folder under the users' folders with its checksum.
snapshot() {
  local file
  for file in system.reg user.reg userdef.reg; do
    echo "== $file"
    sed -E -e '/^#time=/d' -e '/^"DriverDateData"=/d' -e 's/^(\[.*\]) [0-9]+$/\1/' "$WINEPREFIX/$file"
  done
  echo "== users"
  (cd "$WINEPREFIX/drive_c/users" && find . -type f -exec md5sum {} + | sort -k 2 && find . -type d | sort)
}
# What Wine itself writes when a GUI program first runs in a new prefix is written
# by a first run of Wine's own program on a screen, before the snapshot.
timeout 120 xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 ${WIDTH}x${HEIGHT}x24" \
  sh -c '"$WINE" cmd /c exit; wineserver -w' >/dev/null 2>&1
snapshot >"$WORK/before.txt"

# A server number of its own, picked at random; a server that never answers (3) is a
# fault of the machine, not of the program: one more try on another number.
for _ in 1 2; do
  timeout 300 xvfb-run -a -n $((100 + RANDOM % 800)) -e "$WORK/xvfb.log" \
    -s "-screen 0 ${WIDTH}x${HEIGHT}x24 -fbdir $WORK/fb" "$0" --inside "$VELMORA" "$WORK"
  RESULT=$?
  [ "$RESULT" -eq 3 ] || break
done
if [ "$RESULT" -ne 0 ]; then
  echo "--- the program's messages:" >&2
  cat "$WORK/program.log" >&2 2>/dev/null
  echo "--- the X server's messages:" >&2
  cat "$WORK/xvfb.log" >&2
  exit "$RESULT"
fi
wineserver -w

snapshot >"$WORK/after.txt"
if ! diff -u "$WORK/before.txt" "$WORK/after.txt" >"$WORK/written.diff"; then
  echo "FAIL: the program wrote into the prefix's registry or user folders:" >&2
  cat "$WORK/written.diff" >&2
  exit 1
fi
echo "PASS"
