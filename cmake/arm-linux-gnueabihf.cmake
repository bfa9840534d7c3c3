# Cross build for Linux on 32-bit ARM with hardware floating point (Debian
# armhf: ARMv7, Thumb-2, VFPv3-D16), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(numnorm_cross_triple arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
