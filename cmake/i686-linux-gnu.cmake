# Cross build for Linux on 32-bit x86 (Debian i386), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(numnorm_qemu i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
