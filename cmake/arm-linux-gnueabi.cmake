# Cross build for Linux on 32-bit ARM with software floating point (Debian
# armel: ARMv5TE), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(numnorm_cross_triple arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
