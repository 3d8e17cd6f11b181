#!/usr/bin/env bash
# Checks that Windows programs need no DLL but those every Windows 10 has:
#
#   system_dlls.sh OBJDUMP PROGRAM.exe...
#
# Reads each program's import table with the cross toolchain's objdump. A program linked
# against a DLL of the toolchain (libstdc++, libgcc, winpthreads), zlib or a codec library
# would not start on a machine without that DLL: each such import is named and the check
# fails.
set -euo pipefail
export LC_ALL=C.UTF-8
[ $# -ge 2 ] || {
  echo "usage: $0 OBJDUMP PROGRAM.exe..." >&2
  exit 2
}
OBJDUMP="$1"
shift
# Windows' own DLLs, lower-cased: the C runtime msvcrt and the system's API sets.
SYSTEM="advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll dwmapi.dll gdi32.dll kernel32.dll msvcrt.dll
ole32.dll oleaut32.dll shcore.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winspool.drv
ws2_32.dll"
failed=0
for program in "$@"; do
  imports="$("$OBJDUMP" -p "$program" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r')"
  [ -n "$imports" ] || {
    echo "FAIL: $program: no import table read" >&2
    failed=1
    continue
  }
  while read -r dll; do
    lower="$(tr '[:upper:]' '[:lower:]' <<<"$dll")"
    if ! grep -qw -- "$lower" <<<"$SYSTEM"; then
      echo "FAIL: $program imports $dll, which Windows does not have" >&2
      failed=1
    fi
  done <<<"$imports"
  echo "$(basename "$program"): $(tr '\n' ' ' <<<"$imports")"
done
exit "$failed"
