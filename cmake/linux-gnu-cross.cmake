# Cross build for Linux on another processor with Debian's cross compilers
# (g++-TRIPLE), included by the toolchain files beside it once they have set
# CMAKE_SYSTEM_PROCESSOR and, where the names are not PROCESSOR-linux-gnu
# and qemu-PROCESSOR-static, numnorm_cross_triple and numnorm_qemu.
# Programs and tests are linked statically and run under Debian's
# qemu-user-static without binfmt_misc:
# CMake starts each test program through the emulator, and the tests start
# numnorm and the fault provoker through it too (NUMNORM_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
if(NOT numnorm_cross_triple)
  set(numnorm_cross_triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
endif()
if(NOT numnorm_qemu)
  set(numnorm_qemu ${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CMAKE_C_COMPILER ${numnorm_cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${numnorm_cross_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${numnorm_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the emulator needs no library folder of the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${numnorm_qemu}-static)
