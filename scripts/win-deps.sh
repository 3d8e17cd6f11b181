#!/usr/bin/env bash
# Builds the picture libraries for the Windows program: libjpeg-turbo (with its SIMD code,
# assembled by nasm), libpng, giflib and libtiff (JPEG and Deflate codecs only), each a static
# library made with the mingw-w64 cross compiler from Debian's own source package. zlib is
# Debian's libz-mingw-w64-dev.
#
#   scripts/win-deps.sh [BUILD_FOLDER]      default: build/win64-deps
#
# The result is BUILD_FOLDER/prefix (include/, lib/), which the win64 preset finds. The
# sources come through `apt-get source` with a private sources list, list and cache folders
# under BUILD_FOLDER/apt: nothing under /etc/apt changes and no root is needed. Running it
# again is quick: when the prefix holds all four libraries built from the pinned versions,
# nothing is fetched or built.
set -euo pipefail
export LC_ALL=C.UTF-8

# The pinned source versions, one line per package: the Debian source package, then the
# versions to try in order. The security archive sometimes lists an upload before its files
# can be fetched; the previous upload is then taken.
PINS=(
  "libjpeg-turbo 1:2.1.5-2"
  "libpng1.6 1.6.39-2+deb12u6 1.6.39-2+deb12u5"
  "giflib 5.2.1-2.5+deb12u1"
  "tiff 4.5.0-6+deb12u5 4.5.0-6+deb12u4"
)
HOST=x86_64-w64-mingw32
JOBS="${JOBS:-2}"

cd "$(dirname "$0")/.."
SOURCE_DIR="$PWD"
OUT="$(realpath -m "${1:-build/win64-deps}")"
PREFIX="$OUT/prefix"
STAMP="$PREFIX/velmora-deps.txt"
TOOLCHAIN="$SOURCE_DIR/cmake/mingw-w64.cmake"
LIBS=(libjpeg.a libpng16.a libgif.a libtiff.a)

die() {
  echo "win-deps: $*" >&2
  exit 1
}

pins_text() { printf '%s\n' "${PINS[@]}"; }

complete() {
  [ -f "$STAMP" ] || return 1
  for lib in "${LIBS[@]}"; do
    [ -f "$PREFIX/lib/$lib" ] || return 1
  done
  # The stamp starts with the pin list it was built from.
  [ "$(head -n "${#PINS[@]}" "$STAMP")" = "$(pins_text)" ]
}

if complete; then
  echo "win-deps: $PREFIX is up to date"
  exit 0
fi

for tool in apt-get dpkg-source "$HOST-gcc-posix" "$HOST-g++-posix" "$HOST-ar" nasm cmake; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh test installs it)"
done
[ -f "/usr/$HOST/lib/libz.a" ] || die "/usr/$HOST/lib/libz.a is missing (package libz-mingw-w64-dev)"

# A private apt configuration: deb-src lines for the hosts and suites the machine's own
# sources use, read from its deb822 files and its one-line lists.
APT="$OUT/apt"
rm -rf "$APT"
mkdir -p "$APT/parts" "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/src"
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src%s %s %s %s\n", opt, u[i], s[j], comps
        }
        types = uris = suites = comps = opt = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); if ($0 ~ /^\//) opt = " [signed-by=" $0 "]" }
      END { flush() }
    ' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[ \t]*deb[ \t]\+/deb-src /p' "$f"
  done
} | sort -u >"$APT/sources.list"
[ -s "$APT/sources.list" ] || die "no Debian archive found in /etc/apt to fetch sources from"

APT_OPTS=(
  -o "Dir::Etc::SourceList=$APT/sources.list"
  -o "Dir::Etc::SourceParts=$APT/parts"
  -o "Dir::State::Lists=$APT/lists"
  -o "Dir::Cache=$APT/cache"
  -o "APT::Sandbox::User=$(id -un)"
  -qq
)
echo "win-deps: reading the source indexes"
apt-get "${APT_OPTS[@]}" update || die "apt-get update failed with the private list $APT/sources.list"

SRC="$APT/src"
BUILT=()
fetch() { # package: unpacks its pinned source into $SOURCE and records the version
  local package="$1" line versions version dsc dir
  for line in "${PINS[@]}"; do
    if [ "${line%% *}" = "$package" ]; then
      read -r -a versions <<<"${line#* }"
    fi
  done
  for version in "${versions[@]}"; do
    if (cd "$SRC" && apt-get "${APT_OPTS[@]}" source --download-only "$package=$version") >"$SRC/$package.log" 2>&1; then
      dsc="$SRC/${package}_${version#*:}.dsc"
      dir="$SRC/$package"
      rm -rf "$dir"
      dpkg-source --no-check -x "$dsc" "$dir" >>"$SRC/$package.log" 2>&1 ||
        die "cannot unpack the source of $package $version (see $SRC/$package.log)"
      BUILT+=("$package $version")
      SOURCE="$dir"
      return 0
    fi
    echo "win-deps: $package $version could not be fetched; trying the next pinned version" >&2
  done
  die "cannot fetch the source package $package (tried ${versions[*]}; see $SRC/$package.log)"
}

rm -rf "$PREFIX" "$OUT/build-trees"
mkdir -p "$PREFIX/include" "$PREFIX/lib" "$OUT/build-trees"

cmake_build() { # name source-dir cmake-arguments...
  local name="$1" src="$2"
  shift 2
  echo "win-deps: building $name"
  cmake -S "$src" -B "$OUT/build-trees/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELMORA_WIN_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY="/usr/$HOST/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$HOST/include" \
    "$@" >"$OUT/build-trees/$name.log" 2>&1 || die "configuring $name failed (see $OUT/build-trees/$name.log)"
  cmake --build "$OUT/build-trees/$name" -j "$JOBS" >>"$OUT/build-trees/$name.log" 2>&1 ||
    die "building $name failed (see $OUT/build-trees/$name.log)"
  cmake --install "$OUT/build-trees/$name" >>"$OUT/build-trees/$name.log" 2>&1 ||
    die "installing $name failed (see $OUT/build-trees/$name.log)"
}

start=$SECONDS
fetch libjpeg-turbo
cmake_build libjpeg-turbo "$SOURCE" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON

fetch libpng1.6
cmake_build libpng "$SOURCE" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON

# giflib has a plain Makefile for Unix; its library is eight C files, compiled here directly.
fetch giflib
echo "win-deps: building giflib"
(
  cd "$OUT/build-trees" && mkdir -p giflib && cd giflib
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    "$HOST-gcc-posix" -O2 -std=gnu99 -c "$SOURCE/$c.c" -o "$c.o"
  done
  "$HOST-ar" rcs "$PREFIX/lib/libgif.a" ./*.o
  cp "$SOURCE/gif_lib.h" "$PREFIX/include/"
) >"$OUT/build-trees/giflib.log" 2>&1 || die "building giflib failed (see $OUT/build-trees/giflib.log)"

fetch tiff
cmake_build libtiff "$SOURCE" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Djpeg=ON -Dold-jpeg=ON -Dzlib=ON -Dpixarlog=ON -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF \
  -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Djpeg12=OFF -Dsphinx=OFF \
  -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" \
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON

for lib in "${LIBS[@]}"; do
  [ -f "$PREFIX/lib/$lib" ] || die "$lib is missing from $PREFIX/lib after the build"
done
{
  pins_text
  echo "# built:"
  printf '%s\n' "${BUILT[@]}"
} >"$STAMP"
echo "win-deps: done in $((SECONDS - start)) s: $PREFIX"
