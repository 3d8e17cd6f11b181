#!/usr/bin/env bash
# Builds the picture libraries for the Windows program, each a static library made with the
# mingw-w64 cross compiler from Debian's own source package:
#
#   libjpeg-turbo (with its SIMD code, assembled by nasm), libpng, giflib, libtiff (with the
#   JPEG, Deflate, ZSTD and LZMA codecs, as Debian's own reads them; zstd and liblzma for it),
#   Little CMS, libwebp (with libwebpdemux), dav1d (AV1, 8 and 16 bits,
#   nasm), libde265 (HEVC decoder, its Windows locks patched: see step_libde265), libheif
#   (HEIC through libde265, AV1 through dav1d; no encoders, no plug-in loading), libyuv
#   (YCbCr to RGB), libavif (AVIF through dav1d, with libyuv; no encoders), brotli, highway
#   and libjxl (the decoder and its thread pool).
#
# zlib is Debian's libz-mingw-w64-dev.
#
#   scripts/win-deps.sh [--rebuild] [BUILD_FOLDER]      default: build/win64-deps
#
# The libraries are built once per machine into a cache outside the clone:
#
#   ${VELMORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/win64-deps}/KEY/prefix
#
# KEY is a hash of what the libraries are made from: this script's commands (the pinned
# versions, the build options and the order of the steps; comment lines do not count), the
# cross toolchain file, and the versions of the compilers and build tools. An entry counts
# only when its stamp (prefix/velmora-deps.txt) names that key and every archive listed there
# has the SHA-256 the stamp records; otherwise it is built again from the sources, and so is
# everything after a change of KEY. --rebuild builds it again regardless. BUILD_FOLDER/prefix
# becomes a symbolic link to the entry's prefix, which the win64 preset finds.
#
# The sources come through `apt-get source` with a private sources list, list and cache
# folders under BUILD_FOLDER/apt: nothing under /etc/apt changes and no root is needed.
# Independent libraries are built side by side (VELMORA_DEPS_PARALLEL at once, 3 by default),
# sharing JOBS processors (all of them by default); each one's log is BUILD_FOLDER/logs/NAME.log.
# Two runs at once on one machine take turns: the second waits, then finds the entry built.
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
  "libzstd 1.5.4+dfsg2-5+deb12u1 1.5.4+dfsg2-5"
  "xz-utils 5.4.1-1+deb12u2 5.4.1-1+deb12u1"
  "lcms2 2.14-2+deb12u1"
  "libwebp 1.2.4-0.2+deb12u1"
  "dav1d 1.0.0-2+deb12u1"
  "libde265 1.0.11-1+deb12u4 1.0.11-1+deb12u2"
  "libheif 1.15.1-1+deb12u3 1.15.1-1+deb12u1"
  "libyuv 0.0~git20230123.b2528b0-1"
  "libavif 0.11.1-1+deb12u1 0.11.1-1"
  "brotli 1.0.9-2+deb12u1 1.0.9-2"
  "highway 1.0.3-3+deb12u1"
  "jpeg-xl 0.7.0-10+deb12u1"
)
HOST=x86_64-w64-mingw32
JOBS="${JOBS:-$(nproc)}"
PARALLEL="${VELMORA_DEPS_PARALLEL:-3}"
# The archives the prefix holds when it is complete.
LIBS=(
  libjpeg.a libpng16.a libgif.a libtiff.a libzstd.a liblzma.a liblcms2.a libwebp.a libwebpdemux.a libdav1d.a
  libde265.a libheif.a libyuv.a libavif.a libbrotlicommon-static.a libbrotlidec-static.a libhwy.a libjxl_dec.a
  libjxl_threads.a
)
# Cache entries kept besides the one in use (other branches may pin other versions).
KEEP_ENTRIES=3

die() {
  echo "win-deps: $*" >&2
  exit 1
}

REBUILD=0
if [ "${1:-}" = "--rebuild" ]; then
  REBUILD=1
  shift
fi
[ $# -le 1 ] || die "usage: scripts/win-deps.sh [--rebuild] [BUILD_FOLDER]"

SCRIPT="$(realpath "$0")"
cd "$(dirname "$0")/.."
SOURCE_DIR="$PWD"
OUT="$(realpath -m "${1:-build/win64-deps}")"
TOOLCHAIN="$SOURCE_DIR/cmake/mingw-w64.cmake"

for tool in apt-get dpkg-source "$HOST-gcc-posix" "$HOST-g++-posix" "$HOST-ar" nasm cmake meson ninja \
  sha256sum flock patch; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh test installs it)"
done
[ -f "/usr/$HOST/lib/libz.a" ] || die "/usr/$HOST/lib/libz.a is missing (package libz-mingw-w64-dev)"

# What the built libraries depend on; any change gives another cache key.
recipe() {
  grep -v -E '^[[:space:]]*(#|$)' "$SCRIPT"
  grep -v -E '^[[:space:]]*(#|$)' "$TOOLCHAIN"
  "$HOST-gcc-posix" --version | head -n 1
  "$HOST-g++-posix" --version | head -n 1
  "$HOST-ar" --version | head -n 1
  nasm -v
  cmake --version | head -n 1
  echo "meson $(meson --version) ninja $(ninja --version)"
}
KEY="$(recipe | sha256sum | cut -c 1-16)"
CACHE="${VELMORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/win64-deps}"
ENTRY="$CACHE/$KEY"
PREFIX="$ENTRY/prefix"
STAMP="$PREFIX/velmora-deps.txt"

# The stamp: the key, the pins, the versions built and the archives' SHA-256, in that order.
complete() {
  [ -f "$STAMP" ] && [ "$(head -n 1 "$STAMP")" = "key $KEY" ] || return 1
  local lib
  for lib in "${LIBS[@]}"; do
    grep -q "  lib/$lib\$" "$STAMP" || return 1
  done
  sed -n '/^# archives (sha256):$/,$p' "$STAMP" | tail -n +2 | (cd "$PREFIX" && sha256sum --check --quiet --strict) \
    >/dev/null 2>&1
}

# BUILD_FOLDER/prefix names the entry (an earlier layout had a real folder there).
link_prefix() {
  mkdir -p "$OUT"
  if [ -d "$OUT/prefix" ] && [ ! -L "$OUT/prefix" ]; then
    rm -rf "$OUT/prefix"
  fi
  ln -sfn "$PREFIX" "$OUT/prefix"
}

mkdir -p "$CACHE"
exec 9>"$CACHE/.lock"
if ! flock -n 9; then
  echo "win-deps: another run is building into $CACHE; waiting for it"
  flock 9
fi

if [ "$REBUILD" -eq 0 ] && complete; then
  touch "$STAMP"
  link_prefix
  echo "win-deps: $PREFIX is up to date (key $KEY)"
  exit 0
fi
echo "win-deps: building into $PREFIX (key $KEY)"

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
LOGS="$OUT/logs"
TREES="$OUT/build-trees"
rm -rf "$LOGS" "$TREES"
mkdir -p "$LOGS" "$TREES"
BUILT=()
declare -A DSC
fetch() { # package: downloads its first fetchable pinned version's source and records it
  local package="$1" line versions=() version
  for line in "${PINS[@]}"; do
    if [ "${line%% *}" = "$package" ]; then
      read -r -a versions <<<"${line#* }"
    fi
  done
  for version in "${versions[@]}"; do
    if (cd "$SRC" && apt-get "${APT_OPTS[@]}" source --download-only "$package=$version") >"$LOGS/fetch-$package.log" 2>&1; then
      DSC[$package]="$SRC/${package}_${version#*:}.dsc"
      BUILT+=("$package $version")
      return 0
    fi
    echo "win-deps: $package $version could not be fetched; trying the next pinned version" >&2
  done
  die "cannot fetch the source package $package (tried ${versions[*]}; see $LOGS/fetch-$package.log)"
}
echo "win-deps: fetching the sources"
for line in "${PINS[@]}"; do
  fetch "${line%% *}"
done

rm -rf "$ENTRY"
mkdir -p "$PREFIX/include" "$PREFIX/lib"
# Only the prefix's own pkg-config files: none of the machine's Linux libraries.
export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig"
export PKG_CONFIG_PATH=""

# The steps below run in background jobs, each with its log as standard output, its share
# of the processors in $J and its source tree unpacked by `unpack`.
unpack() { # package: prints the folder its source is unpacked into
  local dir="$SRC/$1"
  rm -rf "$dir"
  dpkg-source --no-check -x "${DSC[$1]}" "$dir" >&2 || { echo "cannot unpack the source of $1" >&2; return 1; }
  echo "$dir"
}

cmake_configure() { # name source-dir cmake-arguments...
  local name="$1" src="$2"
  shift 2
  cmake -S "$src" -B "$TREES/$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DVELMORA_WIN_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DZLIB_LIBRARY="/usr/$HOST/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$HOST/include" "$@"
}

cmake_build() { # name source-dir cmake-arguments...: configure, build and install
  cmake_configure "$@"
  cmake --build "$TREES/$1" -j "$J"
  cmake --install "$TREES/$1"
}

compile_c() { # folder cflags... -- sources...: object files straight from C files, $J at once
  local objects="$1" flags=()
  shift
  while [ "$1" != "--" ]; do
    flags+=("$1")
    shift
  done
  shift
  mkdir -p "$objects"
  (cd "$objects" && printf '%s\0' "$@" | xargs -0 -P "$J" -n 1 "$HOST-gcc-posix" "${flags[@]}" -c)
}

step_libjpeg-turbo() {
  local src
  src="$(unpack libjpeg-turbo)"
  cmake_build libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
}

step_libpng() {
  local src
  src="$(unpack libpng1.6)"
  cmake_build libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

# giflib has a plain Makefile for Unix; its library is eight C files, compiled here directly.
step_giflib() {
  local src c sources=()
  src="$(unpack giflib)"
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    sources+=("$src/$c.c")
  done
  compile_c "$TREES/giflib" -O2 -std=gnu99 -- "${sources[@]}"
  "$HOST-ar" rcs "$PREFIX/lib/libgif.a" "$TREES/giflib"/*.o
  cp "$src/gif_lib.h" "$PREFIX/include/"
}

step_libtiff() {
  local src
  src="$(unpack tiff)"
  cmake_build libtiff "$src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Djpeg=ON -Dold-jpeg=ON -Dzlib=ON -Dpixarlog=ON -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF \
    -Dlzma=ON -Dzstd=ON -Dwebp=OFF -Djpeg12=OFF -Dsphinx=OFF \
    -DJPEG_INCLUDE_DIR="$PREFIX/include" -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" \
    -DZSTD_INCLUDE_DIR="$PREFIX/include" -DZSTD_LIBRARY="$PREFIX/lib/libzstd.a" \
    -DLIBLZMA_INCLUDE_DIR="$PREFIX/include" -DLIBLZMA_LIBRARY="$PREFIX/lib/liblzma.a" \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON
}

# zstd's library alone, single-threaded (libtiff only decompresses with it).
step_zstd() {
  local src
  src="$(unpack libzstd)"
  cmake_build zstd "$src/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}

# liblzma alone: the xz tools are neither built nor installed.
step_xz() {
  local src
  src="$(unpack xz-utils)"
  cmake_configure xz "$src"
  cmake --build "$TREES/xz" -j "$J" --target liblzma
  cmake --install "$TREES/xz" --component liblzma_Development
}

# Little CMS: the library's C files of src/ alone. Its autotools build would also make the
# utilities, and its meson build marks the functions for a DLL. No plug-in is built (the
# fast-float one is GPL).
step_lcms2() {
  local src
  src="$(unpack lcms2)"
  compile_c "$TREES/lcms2" -O2 -DHasTHREADS=1 -I"$src/include" -- "$src"/src/*.c
  "$HOST-ar" rcs "$PREFIX/lib/liblcms2.a" "$TREES/lcms2"/*.o
  cp "$src/include/lcms2.h" "$src/include/lcms2_plugin.h" "$PREFIX/include/"
}

step_libwebp() {
  local src
  src="$(unpack libwebp)"
  cmake_build libwebp "$src" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_SDL=ON
}

# dav1d builds with meson; its x86 assembly needs nasm.
step_dav1d() {
  local src cross="$TREES/dav1d-cross.txt"
  src="$(unpack dav1d)"
  cat >"$cross" <<EOF
[binaries]
c = '$HOST-gcc-posix'
cpp = '$HOST-g++-posix'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup --cross-file "$cross" --prefix "$PREFIX" --libdir lib --buildtype release \
    --default-library static -Dbitdepths=8,16 -Denable_asm=true -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Denable_docs=false -Dxxhash_muxer=disabled "$TREES/dav1d" "$src"
  ninja -C "$TREES/dav1d" -j "$J"
  meson install -C "$TREES/dav1d" --no-rebuild
}

# The HEVC decoder alone: no SDL viewer, no dec265 tool, no encoder. Its Windows threads
# lock and wait with SRWLOCK and CONDITION_VARIABLE instead of a kernel mutex and a
# condition variable made of a semaphore and an event: the worker threads wait on one
# such pair for every coding-tree block row, and each kernel object operation is a round
# trip to the Wine server. The pixels do not change. libde265 broadcasts with the mutex
# held, so the broadcast no longer takes it (an SRWLOCK is not re-entrant).
step_libde265() {
  local src
  src="$(unpack libde265)"
  patch -d "$src" -p1 --no-backup-if-mismatch <<'PATCH'
--- a/libde265/threads.h
+++ b/libde265/threads.h
@@ -43,14 +43,13 @@
 #define NOMINMAX 1
 #endif
 #include <windows.h>
-#include "../extra/win32cond.h"
 #if _MSC_VER > 1310
 #include <intrin.h>
 #endif
 
 typedef HANDLE              de265_thread;
-typedef HANDLE              de265_mutex;
-typedef win32_cond_t        de265_cond;
+typedef SRWLOCK             de265_mutex;
+typedef CONDITION_VARIABLE  de265_cond;
 #endif  // _WIN32
 
 #ifndef _WIN32
--- a/libde265/threads.cc
+++ b/libde265/threads.cc
@@ -66,20 +66,15 @@
 }
 void de265_thread_join(de265_thread t) { WaitForSingleObject(t, INFINITE); }
 void de265_thread_destroy(de265_thread* t) { CloseHandle(*t); *t = NULL; }
-void de265_mutex_init(de265_mutex* m) { *m = CreateMutex(NULL, FALSE, NULL); }
-void de265_mutex_destroy(de265_mutex* m) { CloseHandle(*m); }
-void de265_mutex_lock(de265_mutex* m) { WaitForSingleObject(*m, INFINITE); }
-void de265_mutex_unlock(de265_mutex* m) { ReleaseMutex(*m); }
-void de265_cond_init(de265_cond* c) { win32_cond_init(c); }
-void de265_cond_destroy(de265_cond* c) { win32_cond_destroy(c); }
-void de265_cond_broadcast(de265_cond* c,de265_mutex* m)
-{
-  de265_mutex_lock(m);
-  win32_cond_broadcast(c);
-  de265_mutex_unlock(m);
-}
-void de265_cond_wait(de265_cond* c,de265_mutex* m) { win32_cond_wait(c,m); }
-void de265_cond_signal(de265_cond* c) { win32_cond_signal(c); }
+void de265_mutex_init(de265_mutex* m) { InitializeSRWLock(m); }
+void de265_mutex_destroy(de265_mutex* m) { }
+void de265_mutex_lock(de265_mutex* m) { AcquireSRWLockExclusive(m); }
+void de265_mutex_unlock(de265_mutex* m) { ReleaseSRWLockExclusive(m); }
+void de265_cond_init(de265_cond* c) { InitializeConditionVariable(c); }
+void de265_cond_destroy(de265_cond* c) { }
+void de265_cond_broadcast(de265_cond* c,de265_mutex* m) { WakeAllConditionVariable(c); }
+void de265_cond_wait(de265_cond* c,de265_mutex* m) { SleepConditionVariableSRW(c, m, INFINITE, 0); }
+void de265_cond_signal(de265_cond* c) { WakeConditionVariable(c); }
 #endif // _WIN32
 
 
PATCH
  cmake_build libde265 "$src" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
}

# libheif reads HEIC through libde265 and AV1 through dav1d, both built in; no encoder, no
# plug-in loading, no examples, tests or gdk-pixbuf loader.
step_libheif() {
  local src
  src="$(unpack libheif)"
  cmake_build libheif "$src" -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF \
    -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
    -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF \
    -DWITH_DEFLATE_HEADER_COMPRESSION=OFF \
    -DLIBDE265_INCLUDE_DIR="$PREFIX/include" -DLIBDE265_LIBRARY="$PREFIX/lib/libde265.a" \
    -DDAV1D_INCLUDE_DIR="$PREFIX/include" -DDAV1D_LIBRARY="$PREFIX/lib/libdav1d.a"
}

# libyuv's CMake build always makes its shared library and tools too: the library's C++
# files are compiled here directly (without libjpeg: MJPEG input is not used).
step_libyuv() {
  local src
  src="$(unpack libyuv)"
  compile_c "$TREES/libyuv" -O2 -I"$src/include" -- "$src"/source/*.cc
  "$HOST-ar" rcs "$PREFIX/lib/libyuv.a" "$TREES/libyuv"/*.o
  cp -r "$src/include/libyuv.h" "$src/include/libyuv" "$PREFIX/include/"
}

# libavif decodes through dav1d and converts through libyuv, both from the prefix; no
# encoder, no apps, no libsharpyuv.
step_libavif() {
  local src
  src="$(unpack libavif)"
  cmake_build libavif "$src" -DAVIF_CODEC_DAV1D=ON -DAVIF_BUILD_APPS=OFF -DAVIF_BUILD_TESTS=OFF \
    -DAVIF_BUILD_EXAMPLES=OFF -DAVIF_ENABLE_WERROR=OFF -DCMAKE_DISABLE_FIND_PACKAGE_libsharpyuv=ON \
    -DLIBYUV_INCLUDE_DIR="$PREFIX/include" -DLIBYUV_LIBRARY="$PREFIX/lib/libyuv.a"
  grep -q 'AVIF_LIBYUV_ENABLED=1' "$TREES/libavif/CMakeFiles/avif.dir/flags.make" ||
    { echo "libavif was configured without libyuv" >&2; return 1; }
}

# brotli 1.0.9 always builds shared libraries too; only the static ones (named *-static.a)
# are built and copied.
step_brotli() {
  local src
  src="$(unpack brotli)"
  cmake_configure brotli "$src" -DBROTLI_DISABLE_TESTS=ON
  cmake --build "$TREES/brotli" -j "$J" --target brotlicommon-static brotlidec-static brotlienc-static
  cp "$TREES/brotli"/libbrotli{common,dec,enc}-static.a "$PREFIX/lib/"
  mkdir -p "$PREFIX/include/brotli"
  cp "$src"/c/include/brotli/*.h "$PREFIX/include/brotli/"
}

step_highway() {
  local src
  src="$(unpack highway)"
  cmake_build highway "$src" -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF \
    -DHWY_FORCE_STATIC_LIBS=ON
}

# libjxl: Debian's source has empty third_party/ folders, so brotli, highway and Little CMS
# come from the prefix. Its install target would build the encoder and tools: the decoder and
# the thread pool are built and copied. Static, its headers want JXL_STATIC_DEFINE and
# JXL_THREADS_STATIC_DEFINE (no DLL import or export marks), here and for every user.
step_libjxl() {
  local src
  src="$(unpack jpeg-xl)"
  cmake_configure libjxl "$src" -DCMAKE_CXX_FLAGS="-DJXL_STATIC_DEFINE -DJXL_THREADS_STATIC_DEFINE" \
    -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
    -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_ENABLE_TOOLS=OFF \
    -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF -DJPEGXL_ENABLE_EXAMPLES=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
    -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_VIEWERS=OFF \
    -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_FUZZERS=OFF \
    -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
    -DBROTLI_INCLUDE_DIR="$PREFIX/include" -DBROTLICOMMON_LIBRARY="$PREFIX/lib/libbrotlicommon-static.a" \
    -DBROTLIDEC_LIBRARY="$PREFIX/lib/libbrotlidec-static.a" -DBROTLIENC_LIBRARY="$PREFIX/lib/libbrotlienc-static.a"
  cmake --build "$TREES/libjxl" -j "$J" --target jxl_dec-static jxl_threads-static
  cp "$TREES/libjxl/lib/libjxl_dec.a" "$TREES/libjxl/lib/libjxl_threads.a" "$PREFIX/lib/"
  mkdir -p "$PREFIX/include/jxl"
  cp "$src"/lib/include/jxl/*.h "$TREES/libjxl"/lib/include/jxl/*.h "$PREFIX/include/jxl/"
}

# The steps and what each needs first, in the order they are started when ready: the long
# ones and those others wait for go first.
STEPS=(
  "highway:"
  "brotli:"
  "lcms2:"
  "libjxl:highway brotli lcms2"
  "dav1d:"
  "libde265:"
  "libheif:dav1d libde265"
  "libyuv:"
  "libavif:dav1d libyuv"
  "libjpeg-turbo:"
  "zstd:"
  "xz:"
  "libtiff:libjpeg-turbo zstd xz"
  "libwebp:"
  "libpng:"
  "giflib:"
)
[ "$PARALLEL" -ge 1 ] || PARALLEL=1
[ "$PARALLEL" -le "$JOBS" ] || PARALLEL="$JOBS"
J=$(((JOBS + PARALLEL - 1) / PARALLEL))

declare -A STATE=() STARTED=() PID_STEP=()
for s in "${STEPS[@]}"; do
  STATE[${s%%:*}]=waiting
done
RUNNING=0
# Each job runs in a process group of its own (job control), so that a failure ends the
# others' whole build processes.
set -m
stop_running() {
  local pid
  for pid in "${!PID_STEP[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
}
trap stop_running EXIT
trap 'exit 130' INT TERM

ready() { # step: 0 when every step it needs is built
  local s needs n
  for s in "${STEPS[@]}"; do
    [ "${s%%:*}" = "$1" ] || continue
    needs="${s#*:}"
    for n in $needs; do
      [ "${STATE[$n]}" = built ] || return 1
    done
  done
  return 0
}

start=$SECONDS
echo "win-deps: building ${#STEPS[@]} libraries, $PARALLEL at once with $J processes each (logs: $LOGS)"
remaining=${#STEPS[@]}
while [ "$remaining" -gt 0 ]; do
  for s in "${STEPS[@]}"; do
    name="${s%%:*}"
    [ "$RUNNING" -lt "$PARALLEL" ] || break
    if [ "${STATE[$name]}" != waiting ] || ! ready "$name"; then
      continue
    fi
    (
      set -euo pipefail
      "step_$name"
    ) >"$LOGS/$name.log" 2>&1 </dev/null &
    PID_STEP[$!]="$name"
    STATE[$name]=running
    STARTED[$name]=$SECONDS
    RUNNING=$((RUNNING + 1))
  done
  [ "$RUNNING" -gt 0 ] || die "no step can start (a step needs one that is not listed)"
  status=0
  wait -n -p done_pid || status=$?
  name="${PID_STEP[$done_pid]}"
  unset "PID_STEP[$done_pid]"
  RUNNING=$((RUNNING - 1))
  remaining=$((remaining - 1))
  if [ "$status" -ne 0 ]; then
    echo "win-deps: building $name failed; the end of $LOGS/$name.log:" >&2
    tail -n 30 "$LOGS/$name.log" >&2
    die "building $name failed (see $LOGS/$name.log)"
  fi
  STATE[$name]=built
  echo "win-deps: $name built in $((SECONDS - STARTED[$name])) s"
done
set +m
trap - EXIT INT TERM

for lib in "${LIBS[@]}"; do
  [ -f "$PREFIX/lib/$lib" ] || die "$lib is missing from $PREFIX/lib after the build"
done
# Import libraries would tie the program to DLLs: the prefix must hold none.
if compgen -G "$PREFIX/lib/*.dll.a" >/dev/null || compgen -G "$PREFIX/bin/*.dll" >/dev/null; then
  die "the prefix holds DLLs or import libraries: $(compgen -G "$PREFIX/lib/*.dll.a"; compgen -G "$PREFIX/bin/*.dll")"
fi
{
  echo "key $KEY"
  echo "# pinned:"
  printf '%s\n' "${PINS[@]}"
  echo "# built:"
  printf '%s\n' "${BUILT[@]}"
  echo "# archives (sha256):"
  (cd "$PREFIX" && sha256sum lib/*.a)
} >"$STAMP.part"
mv "$STAMP.part" "$STAMP"
complete || die "the new prefix does not pass its own check"
rm -rf "$TREES" "$SRC"
link_prefix

# Older entries beyond the newest few are removed.
ls -1dt "$CACHE"/*/ 2>/dev/null | tail -n +"$((KEEP_ENTRIES + 2))" | while read -r old; do
  [ "$(realpath "$old")" = "$(realpath "$ENTRY")" ] || rm -rf "$old"
done
echo "win-deps: done in $((SECONDS - start)) s: $PREFIX"
