#!/usr/bin/env bash
# Builds the Windows packages of Velmora and prints their paths, one a line:
#
#   scripts/package-win.sh [OUTPUT_FOLDER]        (default: build/package-win)
#
#   velmora-<version>-win64.zip         the portable program: velmora.exe, readme.txt and
#                                       LICENSE.txt
#   velmora-<version>-win64-setup.exe   the installer, made by makensis from
#                                       res/windows/velmora.nsi (per-user, no administrator),
#                                       which installs the same three files
#
# The program is the win64 preset's build/win64/velmora.exe: the picture libraries come
# from scripts/win-deps.sh, and both steps reuse what is already built. The version is the
# project's, from CMakeLists.txt. The packaged program is stripped; file times in the zip
# are the last commit's, so that the same commit gives the same zip. Needs the packages of
# `scripts/setup.sh test`. Setting VELMORA_WIN_PROGRAM to a velmora.exe built elsewhere
# packages that file instead of building.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
OUT="$(mkdir -p "${1:-build/package-win}" && cd "${1:-build/package-win}" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
HOST=x86_64-w64-mingw32

die() {
  echo "package-win: $*" >&2
  exit 1
}
for tool in makensis zip python3 "$HOST-strip"; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh test installs it)"
done

VERSION="$(sed -n 's/^project([[:space:]]*Velmora[[:space:]].*VERSION[[:space:]]\+\([0-9.]\+\).*/\1/p' CMakeLists.txt)"
[ -n "$VERSION" ] || die "no project(Velmora VERSION ...) in CMakeLists.txt"
# Windows version resources hold four numbers: 0.01 is 0.1.0.0.
IFS=. read -r -a PARTS <<<"$VERSION"
QUAD=""
for i in 0 1 2 3; do
  QUAD+="${QUAD:+.}$((10#${PARTS[i]:-0}))"
done

# The build's messages go to standard error: standard output is the packages' paths.
if [ -n "${VELMORA_WIN_PROGRAM:-}" ]; then
  PROGRAM="$VELMORA_WIN_PROGRAM"
else
  scripts/win-deps.sh >&2
  cmake --preset win64 >&2
  cmake --build --preset win64 --target velmora -j "$(nproc)" >&2
  PROGRAM=build/win64/velmora.exe
fi
[ -f "$PROGRAM" ] || die "$PROGRAM was not built"

export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"
STAGE="$WORK/velmora-$VERSION-win64"
mkdir -p "$STAGE"
"$HOST-strip" --strip-all -o "$STAGE/velmora.exe" "$PROGRAM"
# Notepad reads CRLF line ends; the readme's text is UTF-8 with a byte order mark.
{
  printf '\xef\xbb\xbf'
  sed -e "s/@VERSION@/$VERSION/g" -e 's/$/\r/' res/windows/readme.txt
} >"$STAGE/readme.txt"
[ -f LICENSE ] || die "LICENSE is missing"
sed 's/$/\r/' LICENSE >"$STAGE/LICENSE.txt"
COPYRIGHT="$(grep -m 1 '^Copyright ' LICENSE)" || die "LICENSE has no line starting with 'Copyright '"
touch -d "@$SOURCE_DATE_EPOCH" "$STAGE" "$STAGE"/*

ZIP="$OUT/velmora-$VERSION-win64.zip"
rm -f "$ZIP"
(cd "$WORK" && TZ=UTC zip -q -X -9 -r "$ZIP" "$(basename "$STAGE")")

SETUP="$OUT/velmora-$VERSION-win64-setup.exe"
# The installer wears the program's icon, which the build makes beside the front end.
ICON=()
ICON_FILE="$(cd "$(dirname "$PROGRAM")" && pwd)/win32/velmora.ico"
[ -f "$ICON_FILE" ] && ICON=("-DICON=$ICON_FILE")
# The finish page's picture, made from the program's background and icon (-B: nothing
# is written beside the scripts).
python3 -B win32/make_wizard_bitmap.py "$WORK/wizard.bmp" res/background.bmp res/icon-128.png
makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$VERSION" "-DVERSION_QUAD=$QUAD" "${ICON[@]}" "-DCOPYRIGHT=$COPYRIGHT" \
  "-DPROGRAM=$STAGE/velmora.exe" "-DREADME=$STAGE/readme.txt" "-DLICENSE=$STAGE/LICENSE.txt" \
  "-DWIZARD_BITMAP=$WORK/wizard.bmp" "-DOUTFILE=$SETUP" \
  res/windows/velmora.nsi >&2

echo "$ZIP"
echo "$SETUP"
