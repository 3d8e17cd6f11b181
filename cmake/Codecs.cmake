# The libraries of today's picture formats and of colour management, as the targets the
# core links to:
#   Codecs::WebP   libwebp and libwebpdemux (WebP, its animations and chunks)
#   Codecs::Heif   libheif (HEIC through libde265, AV1 through dav1d), dav1d and libde265
#   Codecs::Avif   libavif (AVIF through dav1d) and libyuv (its YCbCr to RGB conversion)
#   Codecs::Jxl    libjxl and libjxl_threads (JPEG XL and its thread pool)
#   Codecs::Lcms2  Little CMS 2 (colour management)
# On Linux they come from the system through pkg-config; the Windows build defines the
# same targets over the libraries scripts/win-deps.sh cross-builds (CodecsWin32.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/CodecsWin32.cmake)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORA_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  # dav1d and libde265 themselves as well: the program hands libheif an AV1 and an HEVC
  # decoder of its own over them.
  pkg_check_modules(VELMORA_HEIF REQUIRED IMPORTED_TARGET libheif dav1d libde265)
  pkg_check_modules(VELMORA_AVIF REQUIRED IMPORTED_TARGET libavif)
  # libyuv has no pkg-config file.
  find_path(VELMORA_YUV_INCLUDE_DIR NAMES libyuv.h REQUIRED)
  find_library(VELMORA_YUV_LIBRARY NAMES yuv REQUIRED)
  pkg_check_modules(VELMORA_JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
  pkg_check_modules(VELMORA_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
  add_library(Codecs::WebP INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::WebP INTERFACE PkgConfig::VELMORA_WEBP)
  add_library(Codecs::Heif INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::Heif INTERFACE PkgConfig::VELMORA_HEIF)
  add_library(Codecs::Avif INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::Avif INTERFACE PkgConfig::VELMORA_AVIF ${VELMORA_YUV_LIBRARY})
  target_include_directories(Codecs::Avif INTERFACE ${VELMORA_YUV_INCLUDE_DIR})
  add_library(Codecs::Jxl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::Jxl INTERFACE PkgConfig::VELMORA_JXL)
  add_library(Codecs::Lcms2 INTERFACE IMPORTED GLOBAL)
  # lcms2.h's `register` keyword is not C++17.
  target_link_libraries(Codecs::Lcms2 INTERFACE PkgConfig::VELMORA_LCMS2)
  target_compile_definitions(Codecs::Lcms2 INTERFACE CMS_NO_REGISTER_KEYWORD=1)
endif()
foreach(codec IN ITEMS WebP Heif Avif Jxl Lcms2)
  if(NOT TARGET Codecs::${codec})
    message(FATAL_ERROR "Codecs::${codec} is not defined for this system")
  endif()
endforeach()
