# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix threads variant, whose
# std::thread and std::mutex come from winpthreads). Programs are linked statically against
# libgcc, libstdc++ and winpthreads, so an .exe needs only the DLLs every Windows has.
# Tests and tools run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
#
# VELMORA_WIN_DEPS names the prefix that scripts/win-deps.sh fills with the picture libraries;
# find_package looks there and in the compiler's own sysroot (zlib), and nowhere on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(VELMORA_WIN_DEPS "" CACHE PATH "Prefix holding the picture libraries built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORA_MINGW_TRIPLET})
if(VELMORA_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VELMORA_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot offers zlib both as an import library (needing zlib1.dll) and as a static one;
# a self-contained .exe wants the static one.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian 12 has no wine64 command on the path: its 64-bit loader is /usr/lib/wine/wine64
# (the wine script would pick it too, after a warning about the missing 32-bit part).
find_program(VELMORA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_WINE})
endif()
