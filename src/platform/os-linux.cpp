// The parts of the POSIX platform seam that are Linux's own: the numbers of
// the null device, what a failed close leaves, and the code locations of the
// program image, from its bounds as the GNU linker names them
// (__executable_start, etext) and the address it was linked at, from its own
// ELF header (__ehdr_start, <link.h>).
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>

#include "platform/image_location.h"
#include "platform/os.h"
#include "platform/system_calls-posix.h"

// The linker's names for the image's first byte and its ELF header.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" char __executable_start;
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" const ElfW(Ehdr) __ehdr_start;
extern "C" char etext;

namespace numnorm::platform {

namespace {

// The address the image was linked at: 0 for a position-independent
// program, the first segment's address otherwise (0x400000 or so for a
// program linked static). Read from the program's own ELF header, which the
// linker names __ehdr_start.
std::uintptr_t LinkedImageStart() {
  // The segment table lies beyond the header object, in the same mapped
  // file: its address is reached through an integer, since pointer
  // arithmetic past the object is what UBSan's object-size check refuses.
  auto table =
      reinterpret_cast<std::uintptr_t>(&__ehdr_start) + __ehdr_start.e_phoff;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): as above
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(table);
  // The header lies in the first loaded segment, which starts at offset 0:
  // the walk always finds it.
  while (segments->p_type != PT_LOAD) ++segments;
  return segments->p_vaddr;
}

}  // namespace

bool IsNullDevice(Handle handle) {
  // Linux's numbers for the device, the memory driver's minor 3.
  static constexpr unsigned kMajor = 1;
  static constexpr unsigned kMinor = 3;
  // An interrupted look takes the device for another: it is then written
  // at every count, which nobody can tell.
  struct stat status;
  return systemCalls.fstat(static_cast<int>(handle), &status) == 0 &&
         S_ISCHR(status.st_mode) && major(status.st_rdev) == kMajor &&
         minor(status.st_rdev) == kMinor;
}

// Linux releases the descriptor even when close is interrupted, so EINTR
// is no failure and the call is not repeated.
int CloseDescriptor(int fd) {
  if (systemCalls.close(fd) != 0 && errno != EINTR) {
    return WindowsErrorCode(errno);
  }
  return 0;
}

// An address in the image's code becomes the one addr2line takes for it:
// the offset from the image's start for a position-independent program
// wherever it was loaded, the address itself otherwise.
std::uint32_t CodeLocation(const void* address) {
  auto start = reinterpret_cast<std::uintptr_t>(&__executable_start);
  auto end = reinterpret_cast<std::uintptr_t>(&etext);
  return ImageCodeLocation(reinterpret_cast<std::uintptr_t>(address),
                           {start, end - start, LinkedImageStart()});
}

std::uint32_t CallLocation(const void* returnAddress) {
  auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
#if defined(__arm__)
  // A return into Thumb code carries the mode in its lowest bit: one byte
  // back from it would be the instruction after the call.
  address &= ~std::uintptr_t{1};
#endif
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the address is only shown
  return CodeLocation(reinterpret_cast<const void*>(address - 1));
}

}  // namespace numnorm::platform
