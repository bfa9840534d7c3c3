# Cross build for Linux on 64-bit little-endian MIPS (Debian mips64el),
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(numnorm_cross_triple mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
