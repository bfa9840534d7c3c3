# Cross build for Windows with Debian's MinGW-w64 compilers, included by the
# toolchain files beside it once they have set CMAKE_SYSTEM_PROCESSOR and
# numnorm_wine, the Wine loader that runs the tests' programs. The -posix
# compilers use the POSIX thread model, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(numnorm_mingw_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${numnorm_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${numnorm_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${numnorm_mingw_triple}-windres)
# CMake finds no binutils of the target by the -posix compilers' names.
set(CMAKE_OBJCOPY ${numnorm_mingw_triple}-objcopy)
set(CMAKE_ADDR2LINE ${numnorm_mingw_triple}-addr2line)

set(CMAKE_FIND_ROOT_PATH /usr/${numnorm_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: the executables need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the Windows executables under Wine, unless the build names
# another runner (the windows-i686 preset: .ci/i686-wine).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${numnorm_wine})
endif()
