/*
 * Swaps four entries of the system-call table for functions that serve bytes from memory. Those
 * entries are plain functions without an object argument, so the constructor publishes the object
 * in current, and Read finds its bytes, offset and flags there; a second live object would take
 * over the first one's reads. The destructor puts back the copied table.
 */
#include "memory_input-posix.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace numnorm::testing {

namespace {
MemoryInput* current = nullptr;
}  // namespace

struct MemoryInputCalls {
  static ssize_t Read(int, void* buffer, size_t size) {
    MemoryInput& input = *current;
    if (size != 128) input.askedOtherThan128 = true;
    if (input.endSeen_) input.readAfterEnd = true;
    std::size_t count = size;
    if (!input.readSizes.empty()) {
      std::uint8_t wanted =
          input.readSizes[input.reads % input.readSizes.size()];
      ++input.reads;
      if (wanted == 0 && !input.interrupted_) {
        input.interrupted_ = true;
        errno = EINTR;
        return -1;
      }
      input.interrupted_ = false;
      // For a request of 128, wanted 200 gives 199 % 128 + 1 = 72. A 0 that comes right after an
      // interruption wraps to the largest unsigned value and gives 128.
      count = (wanted - 1u) % size + 1u;
    } else {
      ++input.reads;
    }
    std::size_t left = input.size_ - input.offset_;
    if (count > left) count = left;
    std::memcpy(buffer, input.bytes_ + input.offset_, count);
    input.offset_ += count;
    if (count == 0) input.endSeen_ = true;
    return static_cast<ssize_t>(count);
  }
  static int Open(const char*, int, mode_t) { return 1000; }
  static int Stat(int, struct stat* status) {
    std::memset(status, 0, sizeof *status);
    status->st_mode = S_IFIFO;
    return 0;
  }
  static int Close(int) { return 0; }
};

MemoryInput::MemoryInput(const void* bytes, std::size_t size)
    : bytes_(static_cast<const unsigned char*>(bytes)),
      size_(size),
      saved_(platform::systemCalls) {
  current = this;
  platform::systemCalls.open = MemoryInputCalls::Open;
  platform::systemCalls.fstat = MemoryInputCalls::Stat;
  platform::systemCalls.read = MemoryInputCalls::Read;
  platform::systemCalls.close = MemoryInputCalls::Close;
}

MemoryInput::~MemoryInput() {
  platform::systemCalls = saved_;
  current = nullptr;
}

// readSizes and askedOtherThan128 stay as they are; with reads back at 0, the sizes are taken from
// the first again.
void MemoryInput::Rewind() {
  offset_ = 0;
  reads = 0;
  endSeen_ = false;
  readAfterEnd = false;
  interrupted_ = false;
}

}  // namespace numnorm::testing
