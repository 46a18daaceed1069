# Cross builds for 64-bit Windows with MinGW-w64, here on Linux:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model gives std::thread; everything is linked statically,
# so that zavorin.exe needs no DLL beside the system's own. Where Wine is
# found, ctest runs the Windows tests under it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(zavorin_mingw x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${zavorin_mingw}-g++-posix ${zavorin_mingw}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${zavorin_mingw}-gcc-posix ${zavorin_mingw}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${zavorin_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${zavorin_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZAVORIN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZAVORIN_WINE)
  find_program(ZAVORIN_WINE NAMES wine64 wine)
endif()
if(ZAVORIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZAVORIN_WINE})
endif()
