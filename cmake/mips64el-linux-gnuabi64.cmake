# Cross build for Linux on 64-bit little-endian MIPS (Debian mips64el),
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(numnorm_cross_triple mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
# The linker puts a program of fixed address at 0x120000000, above 4 GiB,
# where a report's 32-bit address cannot show it: this one goes lower. (A
# position-independent program, as Debian's package is, shows addresses
# relative to its image anyway.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,-Ttext-segment=0x10000000")
