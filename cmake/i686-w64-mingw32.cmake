# Cross build for Windows (i686) with Debian's MinGW-w64 compilers, tests
# under Wine's 32-bit loader. The windows-i686 preset sets .ci/i686-wine
# instead, which runs it in an i386 root under qemu-i386 on kernels that
# run no 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(numnorm_wine /usr/bin/wine)
include(${CMAKE_CURRENT_LIST_DIR}/w64-mingw32-cross.cmake)
