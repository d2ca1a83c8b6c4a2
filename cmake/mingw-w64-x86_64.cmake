# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain (POSIX
# thread model) and runs the results under wine64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# OLVEN_WIN_DEPS   prefix of libraries built for Windows by scripts/build-windows.sh
#                  (GoogleTest); searched after the MinGW sysroot.
# OLVEN_WINEPREFIX the Wine prefix the test programs run in (default: below the build tree).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OLVEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OLVEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OLVEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OLVEN_MINGW_TRIPLE}-windres)

# try_compile projects read this file again; hand the two settings on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OLVEN_WIN_DEPS OLVEN_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${OLVEN_MINGW_TRIPLE})
if(OLVEN_WIN_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${OLVEN_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib as a static library, so that the programs need no zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${OLVEN_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib for Windows (static)")
set(ZLIB_INCLUDE_DIR /usr/${OLVEN_MINGW_TRIPLE}/include CACHE PATH "zlib headers for Windows")

# Self-contained executables: the GCC, C++ and thread runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 API level at least (GetFileSizeEx, SetFilePointerEx, GetTickCount64 ...).
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)

# Programs built here (tests and their discovery) run through wine64, by way of
# scripts/wine64.sh, which gives every run the same address space layout.
if(NOT OLVEN_WINEPREFIX)
  set(OLVEN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
find_program(OLVEN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT OLVEN_WINE64)
  find_program(OLVEN_WINE64 NAMES wine64 wine)
endif()
if(OLVEN_WINE64)
  get_filename_component(olven_wine_launcher ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine64.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${OLVEN_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
      ${olven_wine_launcher})
endif()
