#!/usr/bin/env bash
# Checks the Windows packages of Velmora under Wine, in a new Wine prefix on an Xvfb
# server of its own:
#
#   wine_installer.sh SETUP.exe ZIP PICTURE_FOLDER
#
# - the zip holds velmora.exe and readme.txt (and LICENSE.txt when the project has
#   one) in one folder, and nothing else;
# - the installer, run with /S, installs for the user alone: the program, the readme
#   and the licence (the zip's own files) in %LOCALAPPDATA%\Programs\Velmora, the
#   Start menu shortcut to it, the "Open with" registration of every picture type under
#   HKCU\Software\Classes, the capabilities the Default apps settings list (named in
#   HKCU\Software\RegisteredApplications) and the Apps & features entry, and nothing
#   under HKLM\Software. Another program's registrations of the same types, made
#   before, stay as they were: Velmora never becomes a type's default;
# - the installed program prints its version to a pipe, and the registered "Open with"
#   command starts it on a picture: its window appears and Escape ends it with 0;
# - the uninstaller named by the Apps & features entry, run with /S, leaves the files
#   under drive_c and the user's and machine's registry as they were before the
#   install (Wine's own bookkeeping aside, see `snapshot`): the capabilities and their
#   RegisteredApplications value are gone, the other program's value stays.
#
# Exits with 77 (skipped) when wine, Xvfb or xdotool is not installed.
set -uo pipefail
export LC_ALL=C.UTF-8
if [ $# -ne 3 ]; then
  echo "usage: $0 SETUP.exe ZIP PICTURE_FOLDER" >&2
  exit 2
fi
for tool in wine wineserver winepath Xvfb xdotool unzip; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
SETUP="$(realpath "$1")"
ZIP="$(realpath "$2")"
PICTURES="$(realpath "$3")"
VERSION="$(basename "$SETUP" | sed -n 's/^velmora-\(.*\)-win64-setup\.exe$/\1/p')"
[ -n "$VERSION" ] || { echo "the installer's name does not give a version: $SETUP" >&2; exit 2; }
SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"

WORK="$(mktemp -d)"
export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all
# No desktop entries or menus of the host from the prefix's shortcuts and associations,
# and no offer to install Wine's .NET and HTML engines into the new prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
XVFB_PID=""
cleanup() {
  wineserver -k 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
FAILED=0
fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}
# Text of a registry export (reg writes UTF-16).
reg_text() { iconv -f UTF-16 -t UTF-8 "$1" | tr -d '\r'; }

# --- The zip --------------------------------------------------------------------------
TOP="velmora-$VERSION-win64"
EXPECTED="$(printf '%s\n' "$TOP/" "$TOP/readme.txt" "$TOP/velmora.exe" |
  { cat; [ -f "$SOURCE/LICENSE" ] && echo "$TOP/LICENSE.txt"; } | sort)"
ACTUAL="$(unzip -Z1 "$ZIP" | sort)"
[ "$ACTUAL" = "$EXPECTED" ] || fail "the zip holds:"$'\n'"$ACTUAL"$'\n'"expected:"$'\n'"$EXPECTED"
unzip -q "$ZIP" -d "$WORK/zip" || fail "unzip failed"
grep -q "Velmora $VERSION" "$WORK/zip/$TOP/readme.txt" || fail "the readme does not name version $VERSION"

# --- An X server and a new prefix ---------------------------------------------------------
# Xvfb picks a free display itself and writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  [ -s "$WORK/display" ] && break
  sleep 0.1
done
[ -s "$WORK/display" ] || { echo "Xvfb did not start:" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$WORK/display")"

mkdir -p "$WINEPREFIX"
# One wine server for the whole test: each wine command would otherwise start it anew.
wineserver -p
wine wineboot -i >/dev/null 2>&1 || { echo "the new Wine prefix could not be made" >&2; exit 1; }
# Without a window manager Wine holds a full-screen window back for two seconds unless
# its windows are unmanaged.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

# What another picture program registered before Velmora comes: its own type names for
# .png, .gif and .heic (their defaults), an "Open with" entry for .png, its Applications key
# and its Apps & features entry. Real Windows always has these parent keys; a new
# prefix has none of them.
CLASSES='HKCU\Software\Classes'
wine reg add "$CLASSES\\.png" /ve /d Other.Png /f >/dev/null
wine reg add "$CLASSES\\.png\\OpenWithProgids" /v Other.Png /d "" /f >/dev/null
wine reg add "$CLASSES\\.gif" /ve /d Other.Gif /f >/dev/null
wine reg add "$CLASSES\\.heic" /ve /d Other.Heic /f >/dev/null
wine reg add "$CLASSES\\Applications\\other.exe\\shell\\open\\command" /ve /d 'other.exe "%1"' /f >/dev/null
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Other' /v DisplayName /d Other /f >/dev/null
REGISTERED_APPS='HKCU\Software\RegisteredApplications'
wine reg add "$REGISTERED_APPS" /v Other /d 'Software\Other\Capabilities' /f >/dev/null

DRIVE_C="$WINEPREFIX/drive_c"
# The files and folders under drive_c, the temporary folders left out: Wine's own
# programs and the uninstaller's copy of itself leave things there.
files() {
  (cd "$DRIVE_C" && find . -path './users/*/Temp' -prune -o -path './windows/temp' -prune -o -print | sort)
}
# Writes the state the packages may change to folder $1: the files under drive_c, the
# user's registry and the machine's software registry. Left out, as Wine changes them
# by itself between two moments: Wine's own settings of the user and the machine's list
# of network cards.
snapshot() {
  mkdir -p "$1"
  files >"$1/files"
  wine reg export HKCU "$1/hkcu.reg" /y >/dev/null
  wine reg export 'HKLM\Software' "$1/hklm.reg" /y >/dev/null
  local filter='/^\[HKEY_CURRENT_USER\\Software\\Wine(\\|\])/ { next }
                /^\[HKEY_LOCAL_MACHINE\\Software\\(Wow6432Node\\)?Microsoft\\Windows NT\\CurrentVersion\\NetworkCards(\\|\])/ { next }
                { print; print "" }'
  reg_text "$1/hkcu.reg" | awk -v RS= "$filter" >"$1/hkcu"
  reg_text "$1/hklm.reg" | awk -v RS= "$filter" >"$1/hklm"
}
# Fails with the differences unless state $2's part $3 equals state $1's.
same() {
  local d
  d="$(diff "$WORK/$1/$3" "$WORK/$2/$3")" || fail "$4:"$'\n'"$d"
}
snapshot "$WORK/before"

# --- Install ----------------------------------------------------------------------------
echo "--- installing: $(basename "$SETUP") /S"
wine "$SETUP" /S || fail "the installer exited with status $?"
LOCALAPPDATA="$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')"
INSTDIR="$LOCALAPPDATA\\Programs\\Velmora"
INSTDIR_UNIX="$(winepath -u "$INSTDIR")"
APPDATA_UNIX="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")"
SHORTCUT="$APPDATA_UNIX/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
snapshot "$WORK/installed"

for file in velmora.exe readme.txt LICENSE.txt; do
  [ "$file" != LICENSE.txt ] || [ -f "$SOURCE/LICENSE" ] || continue
  cmp -s "$INSTDIR_UNIX/$file" "$WORK/zip/$TOP/$file" || fail "no $file in $INSTDIR, or another one than the zip's"
done
[ -f "$INSTDIR_UNIX/uninstall.exe" ] || fail "no uninstall.exe in $INSTDIR"
# The shortcut names the installed program (a .lnk keeps its target in UTF-16).
if [ ! -f "$SHORTCUT" ]; then
  fail "no Start menu shortcut $SHORTCUT"
else
  strings -e l "$SHORTCUT" | grep -qiF "$INSTDIR\\velmora.exe" || fail "the shortcut does not start $INSTDIR\\velmora.exe"
fi
same before installed hklm "the installer changed the machine's registry (HKLM\\Software)"

# The registrations, as reg query lists them: "    NAME    REG_SZ    DATA" under each key.
REGISTERED="$(wine reg query "$CLASSES" /s | tr -d '\r')"
# Prints the data of value $3 ("" for the default) of key $2 under HKEY_CURRENT_USER in
# the listing $1 (of reg query /s).
value_in() {
  KEY="HKEY_CURRENT_USER\\$2" NAME="${3:-(Default)}" awk '
    /^HKEY_/ { inside = ($0 == ENVIRON["KEY"]); next }
    inside && $1 == ENVIRON["NAME"] { sub(/^ *[^ ]+ +REG_[A-Z_]+ */, ""); print; found = 1; exit }
    END { exit !found }' <<<"$1"
}
# The same for key $1 under HKCU\Software\Classes.
value() { value_in "$REGISTERED" "Software\\Classes\\$1" "${2:-}"; }
OPEN_COMMAND="$(value 'Applications\velmora.exe\shell\open\command')"
[ "$OPEN_COMMAND" = "\"$INSTDIR\\velmora.exe\" \"%1\"" ] || fail "Applications\\velmora.exe opens with: '$OPEN_COMMAND'"
[ "$(value 'Velmora.Picture\shell\open\command')" = "$OPEN_COMMAND" ] ||
  fail "Velmora.Picture does not open with the same command"

# The Default apps settings: RegisteredApplications names Velmora's capabilities, which
# list every type with the program identifier.
CAPABILITIES='Software\Velmora\Capabilities'
APPS="$(wine reg query "$REGISTERED_APPS" /s | tr -d '\r'; wine reg query "HKCU\\$CAPABILITIES" /s | tr -d '\r')"
[ "$(value_in "$APPS" 'Software\RegisteredApplications' Velmora)" = "$CAPABILITIES" ] ||
  fail "RegisteredApplications does not name $CAPABILITIES for Velmora"
[ "$(value_in "$APPS" "$CAPABILITIES" ApplicationName)" = Velmora ] || fail "the capabilities name no application"
[ -n "$(value_in "$APPS" "$CAPABILITIES" ApplicationDescription)" ] || fail "the capabilities describe no application"
for type in .jpg .jpeg .jpe .jfif .png .gif .bmp .tif .tiff .webp .avif .heic .heif .hif .jxl; do
  value "Applications\\velmora.exe\\SupportedTypes" "$type" >/dev/null || fail "$type is not among SupportedTypes"
  [ "$(value_in "$APPS" "$CAPABILITIES\\FileAssociations" "$type")" = Velmora.Picture ] ||
    fail "the capabilities do not associate $type with Velmora.Picture"
  value "$type\\OpenWithProgids" Velmora.Picture >/dev/null || fail "$type\\OpenWithProgids lacks Velmora.Picture"
  case "$type" in
    .png) expected=Other.Png ;;
    .gif) expected=Other.Gif ;;
    .heic) expected=Other.Heic ;;
    *) expected="" ;;
  esac
  default="$(value "$type")"
  [ "$default" = "$expected" ] || fail "the default program of $type became '$default'"
done
value '.png\OpenWithProgids' Other.Png >/dev/null || fail "the other program's .png entry is gone"


UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora'
ENTRY="$(wine reg query "$UNINSTALL_KEY" | tr -d '\r')"
grep -qE "^ +DisplayVersion +REG_SZ +$VERSION\$" <<<"$ENTRY" || fail "Apps & features does not list version $VERSION"
QUIET="$(sed -n 's/^ *QuietUninstallString *REG_SZ *//p' <<<"$ENTRY")"
[ "$QUIET" = "\"$INSTDIR\\uninstall.exe\" /S" ] || fail "the silent uninstall command is '$QUIET'"

# --- The installed program ------------------------------------------------------------------
OUTPUT="$(wine "$INSTDIR\\velmora.exe" --version </dev/null | tr -d '\r')"
STATUS=${PIPESTATUS[0]}
[ "$STATUS" -eq 0 ] || fail "velmora.exe --version exited with status $STATUS"
[ "$OUTPUT" = "velmora $VERSION" ] || fail "velmora.exe --version printed '$OUTPUT'"

# The "Open with" command line on the folder's first picture, as Explorer runs it.
PICTURE="$(find "$PICTURES" -maxdepth 1 -type f | sort | head -n 1)"
PROGRAM="$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$OPEN_COMMAND")"
wine "$PROGRAM" "$(winepath -w "$PICTURE")" </dev/null >/dev/null 2>&1 &
PID=$!
WINDOW=""
for _ in $(seq 150); do
  WINDOW="$(xdotool search --onlyvisible --class 'velmora\.exe' 2>/dev/null | head -n 1)"
  [ -n "$WINDOW" ] && break
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$WINDOW" ]; then
  fail "the program opened with a picture showed no window"
  kill "$PID" 2>/dev/null
else
  # Unmanaged windows take the focus from whoever sets it: here the test.
  xdotool windowfocus --sync "$WINDOW" key Escape
  for _ in $(seq 100); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$PID" 2>/dev/null; then
    fail "Escape did not end the program"
    kill "$PID"
  fi
fi
wait "$PID"
STATUS=$?
[ -z "$WINDOW" ] || [ "$STATUS" -eq 0 ] || fail "the program ended with status $STATUS"

# --- Uninstall ----------------------------------------------------------------------------
echo "--- uninstalling: $QUIET"
wine "$INSTDIR\\uninstall.exe" /S || fail "the uninstaller exited with status $?"
# The uninstaller runs a copy of itself from the temporary folder and returns at once.
# The copy removes the registrations first and the files last: once the files are as
# before, it is done.
for _ in $(seq 300); do
  files | cmp -s - "$WORK/before/files" && break
  sleep 0.1
done
snapshot "$WORK/after"
same before after files "files under drive_c differ from before the install"
same before after hkcu "the user's registry differs from before the install"
same before after hklm "the machine's registry (HKLM\\Software) differs from before the install"
# Said on their own as well, whatever else differs.
APPS="$(wine reg query "$REGISTERED_APPS" /s 2>/dev/null | tr -d '\r')"
! value_in "$APPS" 'Software\RegisteredApplications' Velmora >/dev/null || fail "RegisteredApplications still names Velmora"
value_in "$APPS" 'Software\RegisteredApplications' Other >/dev/null || fail "the other program's RegisteredApplications value is gone"
! wine reg query 'HKCU\Software\Velmora' >/dev/null 2>&1 || fail "HKCU\Software\Velmora is still there"

[ "$FAILED" -eq 0 ] && echo "PASS: $(basename "$SETUP") and $(basename "$ZIP")"
exit "$FAILED"
