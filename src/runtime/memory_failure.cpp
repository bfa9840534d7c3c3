#include "runtime/memory_failure.h"

#include <new>

#include "platform/os.h"

namespace numnorm {

namespace {

StopFunction stopOnFailure = nullptr;

// Called by operator new when the allocator has nothing left; the run stops
// here, so no std::bad_alloc ever leaves an allocation. The location shown
// is this handler, inside the memory manager.
void OutOfMemory() {
  stopOnFailure(kOutOfMemory, platform::CodeLocation(
                                  reinterpret_cast<const void*>(&OutOfMemory)));
}

}  // namespace

void InstallMemoryFailure(StopFunction stop) {
  stopOnFailure = stop;
  std::set_new_handler(OutOfMemory);
}

}  // namespace numnorm
