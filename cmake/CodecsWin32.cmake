# The codec libraries of the Windows build: static archives that scripts/win-deps.sh
# cross-built into VELMORA_WIN_DEPS (found through the toolchain's find root), as the
# targets the Linux build gets from pkg-config:
#
#   Codecs::WebP    libwebpdemux, libwebp
#   Codecs::Heif    libheif with its HEVC (libde265) and AV1 (dav1d) decoders
#   Codecs::Avif    libavif with dav1d, and libyuv (which the program calls as well)
#   Codecs::Jxl     the libjxl decoder and its thread pool, highway, brotli's decoder, Little CMS
#   Codecs::Lcms2   Little CMS
#
# The linker reads a static archive once, left to right: each archive's target names the
# archives it needs as its own link dependencies, so that CMake puts them after it.
find_path(VELMORA_CODECS_INCLUDE_DIR NAMES webp/decode.h
  DOC "Headers of the Windows codec libraries (scripts/win-deps.sh)")
if(NOT VELMORA_CODECS_INCLUDE_DIR)
  message(FATAL_ERROR "The Windows codec libraries are missing: run scripts/win-deps.sh")
endif()

# One imported archive: target Codecs::archive_NAME for libNAME.a, needing DEPENDS after it.
function(velmora_codec_archive NAME)
  cmake_parse_arguments(ARG "" "" "DEPENDS;DEFINES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${NAME}" id)
  find_library(VELMORA_ARCHIVE_${id} NAMES lib${NAME}.a)
  if(NOT VELMORA_ARCHIVE_${id})
    message(FATAL_ERROR "lib${NAME}.a is missing from the Windows codec libraries: run scripts/win-deps.sh")
  endif()
  add_library(Codecs::archive_${id} STATIC IMPORTED GLOBAL)
  set_target_properties(Codecs::archive_${id} PROPERTIES
    IMPORTED_LOCATION ${VELMORA_ARCHIVE_${id}}
    INTERFACE_INCLUDE_DIRECTORIES ${VELMORA_CODECS_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${ARG_DEPENDS}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

# Little CMS: static, so no DLL import marks. Its header's `register` keyword is not C++17,
# where C++ code includes it.
velmora_codec_archive(lcms2 DEFINES CMS_NO_REGISTER_KEYWORD=1)

velmora_codec_archive(webp)
velmora_codec_archive(webpdemux DEPENDS Codecs::archive_webp)

velmora_codec_archive(dav1d)
velmora_codec_archive(de265 DEFINES LIBDE265_STATIC_BUILD)
velmora_codec_archive(heif DEPENDS Codecs::archive_de265 Codecs::archive_dav1d Threads::Threads
  DEFINES LIBHEIF_STATIC_BUILD)

velmora_codec_archive(yuv)
velmora_codec_archive(avif DEPENDS Codecs::archive_dav1d Codecs::archive_yuv Threads::Threads)

velmora_codec_archive(brotlicommon-static)
velmora_codec_archive(brotlidec-static DEPENDS Codecs::archive_brotlicommon_static)
velmora_codec_archive(hwy)
# Static libjxl: no DLL import or export marks in its headers.
velmora_codec_archive(jxl_dec
  DEPENDS Codecs::archive_hwy Codecs::archive_brotlidec_static Codecs::archive_lcms2 Threads::Threads
  DEFINES JXL_STATIC_DEFINE)
velmora_codec_archive(jxl_threads DEPENDS Threads::Threads DEFINES JXL_THREADS_STATIC_DEFINE)

add_library(Codecs::WebP INTERFACE IMPORTED GLOBAL)
target_link_libraries(Codecs::WebP INTERFACE Codecs::archive_webpdemux)
add_library(Codecs::Heif INTERFACE IMPORTED GLOBAL)
target_link_libraries(Codecs::Heif INTERFACE Codecs::archive_heif)
add_library(Codecs::Avif INTERFACE IMPORTED GLOBAL)
target_link_libraries(Codecs::Avif INTERFACE Codecs::archive_avif Codecs::archive_yuv)
add_library(Codecs::Jxl INTERFACE IMPORTED GLOBAL)
target_link_libraries(Codecs::Jxl INTERFACE Codecs::archive_jxl_dec Codecs::archive_jxl_threads)
add_library(Codecs::Lcms2 INTERFACE IMPORTED GLOBAL)
target_link_libraries(Codecs::Lcms2 INTERFACE Codecs::archive_lcms2)
