#!/usr/bin/env bash
# Builds the Debian package of Velmora, velmora_<version>_<arch>.deb, from the
# install step and prints its path.
#
#   scripts/package.sh [OUTPUT_FOLDER]        (default: build/package)
#
# A release build with Debian's hardening flags is installed, stripped, into a
# staging root under /usr; the manual page and the changelog are compressed as
# Debian keeps them; the library dependencies come from dpkg-shlibdeps over the
# binary, and the caption font is added to them. No maintainer scripts: the desktop
# database, icon cache and manual page index are refreshed by the triggers of the
# packages that own them. Needs the packages of `scripts/setup.sh test`.
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$(dirname "$0")/.."
OUT="$(mkdir -p "${1:-build/package}" && cd "${1:-build/package}" && pwd)"
BUILD="$PWD/build/package-build"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
# dpkg-shlibdeps looks for the package's files where a Debian source tree keeps them.
STAGE="$WORK/src/debian/velmora"

MAINTAINER="${VELMORA_MAINTAINER:-Velmora developers <velmora@lists.velmora.org>}"
# The caption and dialog texts need a CJK Song/Ming face.
FONT_PACKAGE=fonts-arphic-uming

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# The build's messages go to standard error: standard output is the package's path.
cmake --build "$BUILD" --target velmora -j "$(nproc)" >&2

# The version is the program's own.
VERSION="$("$BUILD/velmora" --version | sed -n 's/^velmora //p')"
ARCH="$(dpkg --print-architecture)"
[ -n "$VERSION" ] || { echo "package: no version from velmora --version" >&2; exit 1; }

# The last commit's time stands for the build: the changelog's date, and no file in
# the package is dated later (dpkg-deb clamps to it), so that a rebuild of the same
# commit gives the same package.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"

umask 022
DESTDIR="$STAGE" cmake --install "$BUILD" >/dev/null
# Stripped as Debian strips programs: no symbols, no compiler notes.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/usr/bin/velmora"
DOC="$STAGE/usr/share/doc/velmora"
mkdir -p "$DOC"
gzip -9n "$STAGE/usr/share/man/man1/velmora.1"
# The copyright file is made from LICENSE: its copyright line, and its permission
# notice as the licence text, under the name the copyright format gives the MIT
# licence in this wording, Expat.
COPYRIGHT_LINE="$(sed -n 's/^Copyright (c) //p' LICENSE)"
[ -n "$COPYRIGHT_LINE" ] || { echo "package: no copyright line in LICENSE" >&2; exit 1; }
{
  cat <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Velmora
Upstream-Contact: $MAINTAINER

Files: *
Copyright: $COPYRIGHT_LINE
License: Expat
Comment: Velmora is released under the MIT licence; the text is that of LICENSE.

License: Expat
COPYRIGHT
  # The text after the copyright line, blank lines written as " ." (the format's rule).
  sed -n '/^Copyright (c) /,$p' LICENSE | sed '1d' | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
} >"$DOC/copyright"
# A package whose version has no Debian revision is a native one: its changelog is
# changelog.gz.
{
  echo "velmora ($VERSION) unstable; urgency=medium"
  echo
  echo "  * Release $VERSION, packaged from the install step."
  echo
  echo " -- $MAINTAINER  $(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$DOC/changelog.gz"

# dpkg-shlibdeps reads the package's name from a source control file and finds the
# package's root by its DEBIAN folder.
mkdir -p "$STAGE/DEBIAN"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' >"$WORK/src/debian/control"
SHLIBS="$(cd "$WORK/src" && dpkg-shlibdeps -O -edebian/velmora/usr/bin/velmora | sed -n 's/^shlibs:Depends=//p')"
[ -n "$SHLIBS" ] || { echo "package: dpkg-shlibdeps found no libraries" >&2; exit 1; }

(cd "$STAGE" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$STAGE/DEBIAN/md5sums"
cat >"$STAGE/DEBIAN/control" <<CONTROL
Package: velmora
Version: $VERSION
Architecture: $ARCH
Maintainer: $MAINTAINER
Installed-Size: $(du -sk --exclude=DEBIAN "$STAGE" | cut -f1)
Depends: $SHLIBS, $FONT_PACKAGE
Recommends: qt6-wayland
Section: graphics
Priority: optional
Description: full-screen picture viewer
 Velmora shows the pictures of one folder as a horizontal strip on a window
 that covers the screen: the current picture nearly opaque with its path
 written over it, its two neighbours faint beside it. Drag the strip or hold
 the arrow keys to move through the pictures; a context menu opens another
 folder or jumps to a picture by its number.
 .
 It reads JPEG, PNG, GIF, BMP and TIFF files and writes no file.
CONTROL

DEB="$OUT/velmora_${VERSION}_${ARCH}.deb"
dpkg-deb --root-owner-group -Zxz --build "$STAGE" "$DEB" >/dev/null
echo "$DEB"
