# Cross build for Windows (i686) with Debian's MinGW-w64 compilers. The
# -posix compilers use the POSIX thread model, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# CMake finds no binutils of the target by the -posix compilers' names.
set(CMAKE_OBJCOPY i686-w64-mingw32-objcopy)
set(CMAKE_ADDR2LINE i686-w64-mingw32-addr2line)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: the executables need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the Windows executables under Wine's 32-bit loader. The
# windows-i686 preset sets .ci/i686-wine instead, which runs it in an i386
# root under qemu-i386 on kernels that run no 32-bit programs.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/wine)
endif()
