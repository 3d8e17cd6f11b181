# The codec libraries of today's formats and colour management, as the same targets on
# both systems: Codecs::WebP (libwebp, libwebpdemux), Codecs::Heif (libheif: HEIC through
# libde265, AVIF through dav1d), Codecs::Jxl (libjxl, libjxl_threads), Codecs::Lcms2 (Little
# CMS). Linux takes Debian's shared libraries through pkg-config; Windows the static ones
# scripts/win-deps.sh builds.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/CodecsWin32.cmake)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORA_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  pkg_check_modules(VELMORA_HEIF REQUIRED IMPORTED_TARGET libheif)
  pkg_check_modules(VELMORA_JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
  pkg_check_modules(VELMORA_LCMS2 REQUIRED IMPORTED_TARGET lcms2)
  add_library(Codecs::WebP INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::WebP INTERFACE PkgConfig::VELMORA_WEBP)
  add_library(Codecs::Heif INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::Heif INTERFACE PkgConfig::VELMORA_HEIF)
  add_library(Codecs::Jxl INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Codecs::Jxl INTERFACE PkgConfig::VELMORA_JXL)
  add_library(Codecs::Lcms2 INTERFACE IMPORTED GLOBAL)
  # lcms2.h's `register` keyword is not C++17.
  target_link_libraries(Codecs::Lcms2 INTERFACE PkgConfig::VELMORA_LCMS2)
  target_compile_definitions(Codecs::Lcms2 INTERFACE CMS_NO_REGISTER_KEYWORD=1)
endif()
