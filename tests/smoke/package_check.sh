#!/usr/bin/env bash
# Checks a built Debian package of Velmora without installing it:
#
#   package_check.sh PACKAGE.deb TESTED_VELMORA_BINARY PICTURE_FOLDER
#
# - its file list: the program, the desktop entry, the icon at every size, the
#   metainfo file, the manual page, copyright and changelog, and nothing else;
# - its control fields: the caption font and the Qt libraries among the
#   dependencies, the version the program itself reports;
# - lintian on the package, desktop-file-validate on its desktop entry and
#   appstreamcli on its metainfo file, each failing the check on errors;
# - its program, unpacked with dpkg-deb -x into a temporary root: --version on the
#   offscreen platform, and started on PICTURE_FOLDER it shows the folder's first
#   picture: the frame it shows is the frame the tested build shows on the same
#   folder, pixel for pixel, and differs from the frames of the second picture and
#   of an empty folder.
#
# Qt's offscreen platform keeps its frames inside the process. Frames are therefore
# taken on Qt's other headless platform, "minimal", which saves each frame it shows
# as outputNNNN.png in the current directory when QT_DEBUG_BACKINGSTORE is set.
set -uo pipefail
export LC_ALL=C.UTF-8
if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE.deb TESTED_VELMORA_BINARY PICTURE_FOLDER" >&2
  exit 2
fi
DEB="$(realpath "$1")"
TESTED="$(realpath "$2")"
PICTURES="$(realpath "$3")"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() {
  echo "FAIL: $*" >&2
  FAILED=1
}

# --- File list -----------------------------------------------------------------
ICONS=""
for size in 16 24 32 48 64 128 256; do
  ICONS+="./usr/share/icons/hicolor/${size}x${size}/apps/velmora.png"$'\n'
done
EXPECTED="$(sort <<LIST
./usr/bin/velmora
./usr/share/applications/velmora.desktop
${ICONS}./usr/share/metainfo/org.velmora.velmora.metainfo.xml
./usr/share/man/man1/velmora.1.gz
./usr/share/doc/velmora/copyright
./usr/share/doc/velmora/changelog.gz
LIST
)"
ACTUAL="$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort)"
if [ "$ACTUAL" != "$EXPECTED" ]; then
  fail "the package's files differ from the expected list:"
  diff <(echo "$EXPECTED") <(echo "$ACTUAL") >&2
fi

# --- Unpacked files and validators ------------------------------------------------
ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT" || fail "dpkg-deb -x failed"
VELMORA="$ROOT/usr/bin/velmora"
DESKTOP="$ROOT/usr/share/applications/velmora.desktop"

echo "--- desktop-file-validate"
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate found errors"
# A desktop that read inode/directory could make the viewer the default for folders.
grep -qx 'Exec=velmora %f' "$DESKTOP" || fail "the desktop entry does not start 'velmora %f'"
grep -q '^MimeType=.*inode/directory' "$DESKTOP" && fail "the desktop entry claims folders"
for type in image/jpeg image/png image/gif image/bmp image/tiff image/webp image/avif image/heic image/heif image/jxl; do
  grep -q "^MimeType=.*$type;" "$DESKTOP" || fail "the desktop entry does not offer $type"
  grep -q "<mediatype>$type</mediatype>" "$ROOT"/usr/share/metainfo/*.metainfo.xml || fail "the metainfo lacks $type"
done

echo "--- appstreamcli validate --no-net"
appstreamcli validate --no-net "$ROOT"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli found errors"

echo "--- lintian"
# Lintian's exit status tells errors apart from warnings: only errors fail here.
lintian --info --display-info "$DEB" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$DEB" >/dev/null 2>&1 || fail "lintian found errors"

# --- Licence ------------------------------------------------------------------------
# The copyright file and the metainfo file give the licence of LICENSE, the MIT
# licence: the copyright file its copyright line and its permission notice word for word.
echo "--- licence"
LICENSE_FILE="$(dirname "$0")/../../LICENSE"
COPYRIGHT="$ROOT/usr/share/doc/velmora/copyright"
grep -qx 'License: Expat' "$COPYRIGHT" || fail "the copyright file does not give the MIT (Expat) licence"
grep -q 'MIT licence' "$COPYRIGHT" || fail "the copyright file does not name the MIT licence"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$LICENSE_FILE")" "$COPYRIGHT" ||
  fail "the copyright file's copyright line is not LICENSE's"
NOTICE="$(sed -n '/^Permission is hereby granted/,$p' "$LICENSE_FILE" | sed 's/^$/./')"
[ -n "$NOTICE" ] || fail "LICENSE holds no MIT permission notice"
sed -n '/^ Permission is hereby granted/,$p' "$COPYRIGHT" | sed 's/^ //' | diff - <(echo "$NOTICE") >&2 ||
  fail "the copyright file's licence text is not LICENSE's"
grep -q '<project_license>MIT</project_license>' "$ROOT"/usr/share/metainfo/*.metainfo.xml ||
  fail "the metainfo file does not give the MIT licence"

# --- Control fields ---------------------------------------------------------------
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
for needed in fonts-arphic-uming libqt6widgets6 libqt6gui6 libjpeg62-turbo libpng16-16 libgif7 libtiff6 \
  libwebp7 libwebpdemux2 libheif1 libavif15 libyuv0 libdav1d6 libjxl0.7; do
  [[ ", $DEPENDS," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $DEPENDS"
done
VERSION="$(QT_QPA_PLATFORM=offscreen "$VELMORA" --version)" || fail "velmora --version failed"
[ "$VERSION" = "velmora $(dpkg-deb -f "$DEB" Version)" ] || fail "version: '$VERSION' against the package's"

# --- The first picture --------------------------------------------------------------
# Starts `binary` on `argument` under the minimal platform in a fresh folder, waits
# past the start-up (the window's first frames, then the 100 ms timer and the scan's
# pause of one second before the folder's frame), ends it, and prints the path of
# the last frame it showed.
frame() {
  local binary="$1" argument="$2" dir pid
  dir="$(mktemp -d -p "$WORK")"
  (cd "$dir" && exec env QT_QPA_PLATFORM=minimal QT_DEBUG_BACKINGSTORE=1 "$binary" "$argument" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 100); do
    [ -n "$(find "$dir" -name 'output*.png')" ] && break
    sleep 0.1
  done
  sleep 2.5
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null
  else
    wait "$pid"
    fail "velmora $argument ended by itself with status $?"
  fi
  find "$dir" -name 'output*.png' | sort | tail -n 1
}
# The pictures sort shorter names first, then by their bytes: the second one is
# the second name in that order.
SECOND="$(cd "$PICTURES" && ls | LC_ALL=C awk '{ print length($0) "\t" $0 }' | LC_ALL=C sort -k1,1n -k2 | sed -n '2s/^[0-9]*\t//p')"
mkdir "$WORK/empty"
SHOWN="$(frame "$VELMORA" "$PICTURES")"
REFERENCE="$(frame "$TESTED" "$PICTURES")"
OTHER="$(frame "$VELMORA" "$PICTURES/$SECOND")"
EMPTY="$(frame "$VELMORA" "$WORK/empty")"
if [ -z "$SHOWN" ] || [ -z "$REFERENCE" ] || [ -z "$OTHER" ] || [ -z "$EMPTY" ]; then
  fail "a run showed no frame"
else
  cmp -s "$SHOWN" "$REFERENCE" || fail "the packaged program shows another frame than the tested build"
  cmp -s "$SHOWN" "$OTHER" && fail "the first and the second picture ($SECOND) give the same frame"
  cmp -s "$SHOWN" "$EMPTY" && fail "the folder's frame is the empty folder's"
fi

[ "$FAILED" -eq 0 ] && echo "PASS: $(basename "$DEB")"
exit "$FAILED"
