# Cross build for Linux on 64-bit little-endian POWER (Debian ppc64el),
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(numnorm_cross_triple powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
