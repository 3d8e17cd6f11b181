#!/usr/bin/env bash
# Decodes the same files on Linux and on Windows (under Wine) and compares what each gave:
#
#   cross_pixels.sh DIBINFO DIBINFO.exe FOLDER...
#
# DIBINFO is the Linux build's dibinfo, DIBINFO.exe the Windows build's. Every file under the
# folders, whatever its name or content, is read by both with `dibinfo --checksum`: its line
# (load status, size, bits per pixel, alpha, row step, colour-table entries, the native format
# and the hash of every pixel) must be the same on both systems. A folder of pictures in every
# format the program reads shows that both systems' libraries give the same pixels.
#
# Both programs get the files as links with plain ASCII names in a folder of the test's own,
# so that every name reaches them alike (the Windows tool's command line passes through the
# ANSI code page). Wine runs in VELMORA_WINE_PREFIX when set (a prefix made by
# tests/win32/wine_prefix.sh, such as build/win64/wineprefix), else in a new one of its own.
# Exits with 77 (skipped) when Wine is not installed.
set -uo pipefail
export LC_ALL=C.UTF-8
if [ $# -lt 3 ]; then
  echo "usage: $0 DIBINFO DIBINFO.exe FOLDER..." >&2
  exit 2
fi
WINE_LOADER=/usr/lib/wine/wine64
[ -x "$WINE_LOADER" ] || WINE_LOADER="$(command -v wine || true)"
if [ -z "$WINE_LOADER" ] || ! command -v wineserver >/dev/null; then
  echo "SKIP: Wine is not installed"
  exit 77
fi
DIBINFO="$(realpath "$1")"
DIBINFO_EXE="$(realpath "$2")"
shift 2
SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
WINE_PREFIX_SCRIPT="$SOURCE/tests/win32/wine_prefix.sh"

WORK="$(mktemp -d)"
PREFIX="${VELMORA_WINE_PREFIX:-$WORK/prefix}"
cleanup() {
  "$WINE_PREFIX_SCRIPT" stop "$PREFIX" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

# The files, in a stable order, each linked as NNNNN.EXT; names records which is which.
mkdir -p "$WORK/files"
: >"$WORK/names"
n=0
for folder in "$@"; do
  [ -d "$folder" ] || {
    echo "not a folder: $folder" >&2
    exit 2
  }
  while IFS= read -r -d '' file; do
    n=$((n + 1))
    extension="${file##*/}"
    case "$extension" in
      *.*) extension=".$(tr -c 'A-Za-z0-9\n' _ <<<"${extension##*.}")" ;;
      *) extension="" ;;
    esac
    link="$(printf '%05d' "$n")$extension"
    ln -s "$(realpath "$file")" "$WORK/files/$link"
    printf '%s\t%s\n' "$link" "$file" >>"$WORK/names"
  done < <(find "$folder" -type f -print0 | sort -z)
done
[ "$n" -gt 0 ] || {
  echo "FAIL: no file in $*" >&2
  exit 1
}
echo "--- $n files from $*"

# Both tools over the same names, a few hundred at a time (a Windows command line holds
# 32767 characters); a hang fails rather than waits.
decode() { # output program-and-arguments...
  local output="$1"
  shift
  : >"$output"
  (cd "$WORK/files" && cut -f 1 "$WORK/names" | xargs -d '\n' -n 400 timeout 900 "$@" --checksum) >"$output.raw" ||
    echo "FAIL: $* ended with status $?" >&2
  tr -d '\r' <"$output.raw" >"$output"
}
"$WINE_PREFIX_SCRIPT" start "$PREFIX" || {
  echo "FAIL: the Wine prefix $PREFIX could not be made" >&2
  exit 1
}
decode "$WORK/linux" "$DIBINFO"
decode "$WORK/windows" "$WINE_PREFIX_SCRIPT" run "$PREFIX" "$WINE_LOADER" "$DIBINFO_EXE"

FAILED=0
[ "$(wc -l <"$WORK/linux")" -eq "$n" ] || {
  echo "FAIL: the Linux dibinfo gave $(wc -l <"$WORK/linux") lines for $n files" >&2
  FAILED=1
}
decoded="$(awk -F '\t' '$2 == "0x00000000"' "$WORK/linux" | wc -l)"
[ "$decoded" -gt 0 ] || {
  echo "FAIL: no file decoded on Linux: nothing was compared" >&2
  FAILED=1
}
# The lines that differ, with the files' own names.
# Each line as the name, a tab and the rest of its fields joined by spaces.
keyed() { awk -F '\t' '{ n = $1; $1 = ""; print n "\t" substr($0, 2) }' "$1" | sort; }
differences="$(join -t $'\t' -a 1 -a 2 -e '(no line)' -o 0,1.2,2.2 <(keyed "$WORK/linux") <(keyed "$WORK/windows") |
  awk -F '\t' '$2 != $3' | join -t $'\t' -o 2.2,1.2,1.3 - <(sort "$WORK/names"))"
if [ -n "$differences" ]; then
  echo "FAIL: files that decode differently (file, Linux, Windows):" >&2
  printf '%s\n' "$differences" | head -n 50 >&2
  FAILED=1
fi
[ "$FAILED" -eq 0 ] && echo "PASS: $n files ($decoded decoded) give the same pixels on Linux and under Wine"
exit "$FAILED"
