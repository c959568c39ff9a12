# Cross build for 64-bit big-endian IBM Z (s390x) Linux with Debian's
# g++-s390x-linux-gnu; the programs run on the build machine under
# qemu-user, with the cross libraries' sysroot. Libraries for the target
# beyond the C and C++ runtimes (libpng, zlib) are looked for under
# TAVRICK_TARGET_DEPS too, a folder that Debian's s390x packages were
# unpacked into (scripts/cross-check.sh makes one).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(triple s390x-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(TAVRICK_TARGET_SYSROOT /usr/${triple})

# try_compile projects read this file again and need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVRICK_TARGET_DEPS)
set(CMAKE_FIND_ROOT_PATH ${TAVRICK_TARGET_SYSROOT})
if(DEFINED TAVRICK_TARGET_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TAVRICK_TARGET_DEPS})
  set(CMAKE_LIBRARY_ARCHITECTURE ${triple})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TAVRICK_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}
             NAMES qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(TAVRICK_QEMU AND NOT TAVRICK_NO_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRICK_QEMU} -L ${TAVRICK_TARGET_SYSROOT})
endif()
