# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread
# model of g++-mingw-w64-x86-64); the programs run on the build machine under
# wine (Debian's wine64). Programs link statically, so wine needs none of
# the compiler's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# TAVRICK_NO_EMULATOR builds as on a machine without wine: the build-time
# tools are then native ones (cmake/HostTools.cmake).
find_program(TAVRICK_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TAVRICK_WINE AND NOT TAVRICK_NO_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRICK_WINE})
endif()
