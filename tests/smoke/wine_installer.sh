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
#   Start menu shortcut to it (started in the user's Pictures folder, where the
#   program's folder picker then opens), the "Open with" registration of every picture type under
#   HKCU\Software\Classes, the capabilities the Default apps settings list (named in
#   HKCU\Software\RegisteredApplications) and the Apps & features entry, and nothing
#   under HKLM\Software. Another program's registrations of the same types, made
#   before, stay as they were: Velmora never becomes a type's default;
# - the installed program prints its version to a pipe; with no display to reach it
#   says so in one line and ends with 1; the registered "Open with" command starts it on
#   a picture: its window appears and Escape ends it with 0;
# - the uninstaller named by the Apps & features entry, run with /S, leaves the files
#   under drive_c and the user's and machine's registry as they were before the
#   install (Wine's own bookkeeping aside, see `snapshot`): the capabilities and their
#   RegisteredApplications value are gone, the other program's value stays; the
#   uninstaller's copy of itself in %TEMP% (~nsu*.tmp) is gone too;
# - installed with /D= into a folder whose parents the installer has to make, the
#   uninstaller takes those parents away again as well.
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
# The working folder a shell link (.lnk) $1 names, read from its string data: after the
# 76-byte header come the item list and the link information when the flags say so,
# then the strings in a fixed order, each a count and its characters.
lnk_working_folder() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
if len(data) < 76 or struct.unpack_from('<I', data, 0)[0] != 76:
    sys.exit('not a shell link')
flags = struct.unpack_from('<I', data, 20)[0]
pos = 76
if flags & 0x01:  # HasLinkTargetIDList
    pos += 2 + struct.unpack_from('<H', data, pos)[0]
if flags & 0x02:  # HasLinkInfo
    pos += struct.unpack_from('<I', data, pos)[0]
wide = 2 if flags & 0x80 else 1  # IsUnicode
for bit in (0x04, 0x08, 0x10):  # name, relative path, working folder
    if not flags & bit:
        continue
    count = struct.unpack_from('<H', data, pos)[0]
    text = data[pos + 2:pos + 2 + count * wide]
    pos += 2 + count * wide
    if bit == 0x10:
        print(text.decode('utf-16-le' if wide == 2 else 'latin-1'))
        sys.exit(0)
sys.exit('no working folder')
PY
}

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
  # The shortcut's working folder: the user's Pictures folder (the Known Folder, as the
  # shell records it), not the install folder.
  PICTURES_DIR="$(wine cmd /c echo "$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
    /v 'My Pictures' | tr -d '\r' | sed -n 's/^ *My Pictures *REG_[A-Z_]* *//p')" | tr -d '\r')"
  WORKING_DIR="$(lnk_working_folder "$SHORTCUT")" || fail "the shortcut cannot be read: $WORKING_DIR"
  [ -n "$PICTURES_DIR" ] && [ "$WORKING_DIR" = "$PICTURES_DIR" ] ||
    fail "the shortcut starts in '$WORKING_DIR', not in the Pictures folder '$PICTURES_DIR'"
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

# No display to be reached: one line that says so and status 1, as on Linux (the
# folder opens, so that only the display can stop it).
OUTPUT="$(env -u DISPLAY wine "$INSTDIR\\velmora.exe" "$(winepath -w "$PICTURES")" 2>&1 >/dev/null </dev/null | tr -d '\r')"
STATUS=${PIPESTATUS[0]}
[ "$STATUS" -eq 1 ] || fail "with no display velmora.exe exited with status $STATUS (expected 1)"
[[ "$OUTPUT" == "velmora: cannot open a display: "?* ]] && [ "$(wc -l <<<"$OUTPUT")" -eq 1 ] ||
  fail "with no display velmora.exe said: '$OUTPUT'"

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
TEMP_UNIX="$(winepath -u "$(wine cmd /c 'echo %TEMP%' | tr -d '\r')")"
# The uninstaller's copies of itself left in the user's temporary folder, one a line.
copies() { find "$TEMP_UNIX" -maxdepth 1 -name '~nsu*' -printf '%f\n'; }
# Runs uninstaller $1 with /S and waits until it is done. It runs a copy of itself from
# the temporary folder and returns at once; the copy removes the registrations first
# and the files last, and the copy's folder goes once the copy has ended: once the
# files are as before and no copy is left, it is done.
uninstall() {
  echo "--- uninstalling: \"$1\" /S"
  wine "$1" /S || fail "the uninstaller exited with status $?"
  for _ in $(seq 600); do
    files | cmp -s - "$WORK/before/files" && [ -z "$(copies)" ] && break
    sleep 0.1
  done
  [ -z "$(copies)" ] || fail "the uninstaller left its copy in $TEMP_UNIX: $(copies | tr '\n' ' ')"
}
uninstall "$INSTDIR\\uninstall.exe"
snapshot "$WORK/after"
same before after files "files under drive_c differ from before the install"
same before after hkcu "the user's registry differs from before the install"
same before after hklm "the machine's registry (HKLM\\Software) differs from before the install"
# Said on their own as well, whatever else differs.
APPS="$(wine reg query "$REGISTERED_APPS" /s 2>/dev/null | tr -d '\r')"
! value_in "$APPS" 'Software\RegisteredApplications' Velmora >/dev/null || fail "RegisteredApplications still names Velmora"
value_in "$APPS" 'Software\RegisteredApplications' Other >/dev/null || fail "the other program's RegisteredApplications value is gone"
! wine reg query 'HKCU\Software\Velmora' >/dev/null 2>&1 || fail "HKCU\Software\Velmora is still there"

# --- Elsewhere, into folders the installer makes --------------------------------------------
# NSIS takes /D= unquoted, and wine quotes an argument with spaces: a path without.
ELSEWHERE='C:\VelmoraMade\TwoDeep\Velmora'
echo "--- installing: $(basename "$SETUP") /S /D=$ELSEWHERE"
wine "$SETUP" /S "/D=$ELSEWHERE" || fail "the installer exited with status $?"
[ -f "$(winepath -u "$ELSEWHERE")/velmora.exe" ] || fail "/D= did not install into $ELSEWHERE"
uninstall "$ELSEWHERE\\uninstall.exe"
snapshot "$WORK/after-elsewhere"
same before after-elsewhere files "files under drive_c differ from before the install into $ELSEWHERE"
same before after-elsewhere hkcu "the user's registry differs from before the install into $ELSEWHERE"

[ "$FAILED" -eq 0 ] && echo "PASS: $(basename "$SETUP") and $(basename "$ZIP")"
exit "$FAILED"
