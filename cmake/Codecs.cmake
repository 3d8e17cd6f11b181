# The libraries of today's picture formats, as three targets the core links to:
#   Codecs::WebP  libwebp and libwebpdemux (WebP, its animations and chunks)
#   Codecs::Heif  libheif (HEIC through libde265, AVIF through dav1d) and dav1d
#   Codecs::Jxl   libjxl and libjxl_threads (JPEG XL and its thread pool)
# On Linux they come from the system through pkg-config; the Windows build defines the
# same targets over the libraries scripts/win-deps.sh cross-builds (CodecsWin32.cmake).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/CodecsWin32.cmake)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORA_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
  # dav1d itself as well: the program hands libheif an AV1 decoder of its own over it.
  pkg_check_modules(VELMORA_HEIF REQUIRED IMPORTED_TARGET libheif dav1d)
  pkg_check_modules(VELMORA_JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
  add_library(Codecs::WebP INTERFACE IMPORTED)
  target_link_libraries(Codecs::WebP INTERFACE PkgConfig::VELMORA_WEBP)
  add_library(Codecs::Heif INTERFACE IMPORTED)
  target_link_libraries(Codecs::Heif INTERFACE PkgConfig::VELMORA_HEIF)
  add_library(Codecs::Jxl INTERFACE IMPORTED)
  target_link_libraries(Codecs::Jxl INTERFACE PkgConfig::VELMORA_JXL)
endif()
foreach(codec IN ITEMS WebP Heif Jxl)
  if(NOT TARGET Codecs::${codec})
    message(FATAL_ERROR "Codecs::${codec} is not defined for this system")
  endif()
endforeach()
