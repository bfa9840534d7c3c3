# Cross build for Linux on 64-bit RISC-V (Debian riscv64), run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
