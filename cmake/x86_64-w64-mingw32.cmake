# Cross build for Windows (x86_64) with Debian's MinGW-w64 compilers, tests
# under wine64 (/usr/bin/wine would pick the 32-bit loader whenever one is
# installed).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(numnorm_wine /usr/lib/wine/wine64)
include(${CMAKE_CURRENT_LIST_DIR}/w64-mingw32-cross.cmake)
