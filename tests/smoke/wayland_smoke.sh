#!/usr/bin/env bash
# Smoke test of the viewer on a Wayland compositor: sway, headless with software
# rendering, driven by keys typed with wtype (no pointer at all) and screenshots
# taken with grim. Start; the folder picker must have the keyboard focus, and Enter
# alone confirms it; the first picture is then shown (its caption's blue outline
# is on the screen); the context-menu key, Down, Down, Enter open the go-to dialog,
# which must have the focus, and Escape closes it; the output's scale goes to 2, and
# the frame must then be the one a start at scale 2 shows; Escape ends the program,
# which must exit with status 0 and leave its home folder, new and empty, empty.
#
#   wayland_smoke.sh VELMORA_BINARY PICTURE_FOLDER
#
# sway refuses to run as root: as root, the compositor and the program run as the
# user "nobody" (runuser), on copies of the binary and pictures in a scratch folder.
#
# Exits with 77 (skipped), saying why, when sway, swaymsg, wtype, grim or Qt's
# Wayland platform plugin is missing, or when the compositor does not start.
set -uo pipefail
export LC_ALL=C.UTF-8

skip() {
  echo "SKIP: $*"
  exit 77
}

if [ $# -ne 2 ]; then
  echo "usage: $0 VELMORA_BINARY PICTURE_FOLDER" >&2
  exit 2
fi
for tool in sway swaymsg wtype grim; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages sway, wtype, grim)"
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  skip "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland)"

RUN_AS=()
if [ "$(id -u)" -eq 0 ]; then
  command -v runuser >/dev/null || skip "runuser is not installed, and sway does not run as root"
  id nobody >/dev/null 2>&1 || skip "there is no user nobody to run sway as"
  RUN_AS=(runuser -u nobody --)
fi

WORK="$(mktemp -d)"
chmod 755 "$WORK"
SWAY_PID=""
PID=""
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null
  if [ -n "$SWAY_PID" ]; then
    as_user swaymsg exit >/dev/null 2>&1 || kill "$SWAY_PID" 2>/dev/null
    wait "$SWAY_PID" 2>/dev/null
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir "$WORK/home" "$WORK/compositor-home" "$WORK/runtime" "$WORK/pictures" "$WORK/shots" "$WORK/bin"
chmod 700 "$WORK/runtime"
cp "$2"/* "$WORK/pictures/"
cp "$1" "$WORK/bin/velmora"
cat >"$WORK/sway.config" <<'EOF'
output HEADLESS-1 mode 1920x1080
xwayland disable
EOF
# The sanitizers' settings reach the program; a suppressions file is copied where
# the test's user can read it.
SANITIZER_ENV=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  value="${!name:-}"
  [ -z "$value" ] && continue
  if [[ "$value" =~ suppressions=([^:]*) ]] && [ -f "${BASH_REMATCH[1]}" ]; then
    cp "${BASH_REMATCH[1]}" "$WORK/$name.supp"
    value="${value/${BASH_REMATCH[1]}/$WORK/$name.supp}"
  fi
  SANITIZER_ENV+=("$name=$value")
done
# Under the sanitizers Qt's Wayland client is kept from loading its EGL buffer
# integration: Mesa's software driver, which it then loads, leaks a block at exit that
# LeakSanitizer cannot name, since the driver is unloaded by then. The viewer draws without
# OpenGL, so its frames are the same.
[ ${#SANITIZER_ENV[@]} -gt 0 ] && SANITIZER_ENV+=("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none")
[ ${#RUN_AS[@]} -gt 0 ] && chown -R nobody: "$WORK"

# Runs a command as the test's user with a clean environment: the runtime folder,
# the compositor's sockets once it runs, and the variables given before it.
as_user() {
  "${RUN_AS[@]}" env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 XDG_RUNTIME_DIR="$WORK/runtime" \
    HOME="$WORK/home" ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} ${SWAYSOCK:+SWAYSOCK="$SWAYSOCK"} "$@"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/velmora.log" ] && sed 's/^/velmora: /' "$WORK/velmora.log" | tail -n 20 >&2
  exit 1
}

as_user env HOME="$WORK/compositor-home" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$WORK/sway.config" >"$WORK/sway.log" 2>&1 &
SWAY_PID=$!
for _ in $(seq 100); do
  SOCKET=$(cd "$WORK/runtime" && ls wayland-[0-9] 2>/dev/null | head -n 1)
  IPC=$(ls "$WORK/runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1)
  [ -n "$SOCKET" ] && [ -n "$IPC" ] && break
  kill -0 "$SWAY_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "${SOCKET:-}" ] || [ -z "${IPC:-}" ]; then
  tail -n 5 "$WORK/sway.log"
  skip "the headless sway compositor did not start"
fi
export WAYLAND_DISPLAY="$SOCKET" SWAYSOCK="$IPC"

# The compositor's window tree, and what it says of the window titled exactly $1:
# field $2 of its node, which the tree lists before the title ("focused") or after
# it ("fullscreen_mode"), as $3 says.
tree() { as_user swaymsg -t get_tree 2>/dev/null; }
window_field() {
  tree | awk -v key="\"$2\":" -v title="\"name\": \"$1\"," -v where="$3" '
    found && $1 == key { sub(",", "", $2); print $2; exit }
    !found && $1 == key { value = $2 }
    index($0, title) { if (where == "before") { sub(",", "", value); print value; exit } found = 1 }'
}
has_window() { tree | grep -qF "\"name\": \"$1\","; }
# Waits up to 10 s for the window titled $1 to appear, or with "gone" to go.
wait_window() {
  for _ in $(seq 100); do
    if [ "${2:-}" = gone ]; then has_window "$1" || return 0; else has_window "$1" && return 0; fi
    sleep 0.1
  done
  return 1
}
# Waits up to 5 s for window_field $1 $2 $3 to be $4.
wait_field() {
  for _ in $(seq 50); do
    [ "$(window_field "$1" "$2" "$3")" = "$4" ] && return 0
    sleep 0.1
  done
  return 1
}
# Fails unless the window titled $1 gets the keyboard focus within 5 s.
focused() { wait_field "$1" focused before true || fail "$1 does not have the keyboard focus"; }
full_screen() { wait_field Velmora fullscreen_mode after 1; }
# Types keys; one wtype call is one virtual keyboard, and Qt closes an open menu
# when its keyboard goes, so the keys of one gesture go in one call.
type_keys() { as_user wtype "$@" || fail "wtype could not type"; }
# Pure blue pixels (the caption's outline) on the screen.
blue_pixels() {
  local shot="$WORK/shots/$1.ppm"
  as_user grim -t ppm "$shot" || fail "grim could not take a screenshot"
  tail -c $((1920 * 1080 * 3)) "$shot" | od -An -v -tu1 -w3 | awk '$1 == 0 && $2 == 0 && $3 == 255' | wc -l
}

# The picker opens at the current directory: start in the picture folder.
cd "$WORK/pictures" || fail "no picture folder"
as_user env QT_QPA_PLATFORM=wayland "${SANITIZER_ENV[@]}" "$WORK/bin/velmora" >"$WORK/velmora.log" 2>&1 &
PID=$!

wait_window "Velmora" || fail "the viewer did not appear"
wait_window "属性设置" || fail "the folder picker did not come up by itself"
focused "属性设置"
BEFORE=$(blue_pixels picker)
type_keys -s 300 -k Return -s 300
wait_window "属性设置" gone || fail "Enter did not confirm the folder picker"
# The scan pauses for a second before the folder is shown: the caption is waited for
# (up to 30 s, which only a hang takes).
for _ in $(seq 60); do
  AFTER=$(blue_pixels first-picture)
  [ "$AFTER" -ge 50 ] && break
  sleep 0.5
done
# While a dialog is open the viewer is out of the full-screen state (sway gives
# no keyboard focus to a window mapped over a full-screen one); then back in it.
full_screen || fail "the viewer is not full screen after the picker"
[ "$BEFORE" -lt 20 ] && [ "$AFTER" -ge 50 ] ||
  fail "the first picture's caption is not shown ($BEFORE blue pixels before, $AFTER after)"

type_keys -s 300 -k Menu -s 700 -k Down -s 150 -k Down -s 150 -k Return -s 300
wait_window "转到..." || fail "the context-menu key, Down, Down, Enter did not open the go-to dialog"
focused "转到..."
type_keys -s 300 -k Escape -s 300
wait_window "转到..." gone || fail "Escape did not close the go-to dialog"
focused "Velmora"
full_screen || fail "the viewer is not full screen after the go-to dialog"

# The output's scale goes to 2 while the viewer runs: the frame must be as sharp as
# at a start at scale 2, pixel for pixel the frame of a second run started so.
# Screenshots are taken until three in a row, half a second apart, are the same (the
# frame has settled: a change of scale can show the compositor's magnified old frame
# for a while before the window is made anew), or, with a second argument, until one
# equals that file; up to 30 s, which only a hang takes. The last one is left in $1.
settled_shot() {
  local previous="$WORK/shots/previous.ppm" same=0
  as_user grim -t ppm "$previous" || fail "grim could not take a screenshot"
  for _ in $(seq 60); do
    sleep 0.5
    as_user grim -t ppm "$1" || fail "grim could not take a screenshot"
    if [ $# -eq 2 ]; then
      cmp -s "$1" "$2" && return 0
    elif cmp -s "$1" "$previous"; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    cp "$1" "$previous"
  done
  return 1
}
as_user swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "swaymsg could not change the output's scale"
sleep 2
settled_shot "$WORK/shots/scaled.ppm" || fail "the frame did not settle after the scale change"
full_screen || fail "the viewer is not full screen after the scale change"

# Ends the viewer with Escape; it must exit with status 0.
end_viewer() {
  type_keys -s 300 -k Escape -s 300
  for _ in $(seq 100); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$PID" 2>/dev/null && fail "Escape did not end the viewer"
  wait "$PID"
  STATUS=$?
  PID=""
  [ "$STATUS" -eq 0 ] || fail "the viewer exited with status $STATUS"
}
end_viewer
wait_window "Velmora" gone || fail "the viewer's window stayed"

# The second run, at scale 2 from its start, on the same folder.
as_user env QT_QPA_PLATFORM=wayland "${SANITIZER_ENV[@]}" "$WORK/bin/velmora" "$WORK/pictures" \
  >"$WORK/velmora.log" 2>&1 &
PID=$!
wait_window "Velmora" || fail "the viewer did not appear at scale 2"
settled_shot "$WORK/shots/started-scaled.ppm" "$WORK/shots/scaled.ppm" ||
  fail "after the change to scale 2 the frame differs from the frame of a start at scale 2"
full_screen || fail "the viewer is not full screen at scale 2"
end_viewer

WRITTEN="$(find "$WORK/home" -mindepth 1)"
if [ -n "$WRITTEN" ]; then
  echo "FAIL: files were written into the home folder:" >&2
  echo "$WRITTEN" >&2
  exit 1
fi
echo "PASS"
