# Cross-builds the 64-bit Windows module with Debian's MinGW-w64 compilers
# (package g++-mingw-w64-x86-64) and runs the built programs under Wine.
#
#   cmake --preset windows            # or: cmake -B <dir> --toolchain <this file>
#
# Test programs run as "env WINEDEBUG=-all WINEPREFIX=<build>/wineprefix wine"
# so that they never touch ~/.wine and print no Wine diagnostics; the prefix is
# created on first use.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZORVANE_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix thread model: its libstdc++ has std::thread and std::mutex, which
# GoogleTest needs on Windows; the win32 model's has neither. The DLL links
# the runtimes (winpthread included) statically, so nothing of this shows to
# its hosts.
find_program(CMAKE_C_COMPILER NAMES ${ZORVANE_MINGW_TRIPLET}-gcc-posix ${ZORVANE_MINGW_TRIPLET}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ZORVANE_MINGW_TRIPLET}-g++-posix ${ZORVANE_MINGW_TRIPLET}-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  # Without this check CMake would quietly fall back to the host compiler.
  message(FATAL_ERROR "The MinGW-w64 compilers (${ZORVANE_MINGW_TRIPLET}-g++) were not found: "
                      "install Debian's g++-mingw-w64-x86-64")
endif()
set(CMAKE_RC_COMPILER ${ZORVANE_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW sysroot only; programs (the
# compilers' helpers, Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian ships "wine" (wine64 package: /usr/bin/wine); older layouts name the
# 64-bit loader "wine64".
find_program(ZORVANE_WINE NAMES wine wine64)
find_program(ZORVANE_ENV NAMES env)
if(ZORVANE_WINE AND ZORVANE_ENV)
  set(ZORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
  # mscoree and mshtml are disabled so that creating the prefix never asks to
  # install Mono or Gecko.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${ZORVANE_ENV}" WINEDEBUG=-all "WINEPREFIX=${ZORVANE_WINEPREFIX}"
      "WINEDLLOVERRIDES=mscoree,mshtml=" "${ZORVANE_WINE}")
endif()

# Programs of the build (tests, examples) carry their runtimes too, so that
# they run with nothing beside them but zorvane.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
