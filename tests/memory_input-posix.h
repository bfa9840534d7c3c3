// Bytes in memory that stand in for every file opened for reading, through
// the POSIX system-call table: for the benchmark and the fuzz target, which
// read lines out of a channel without touching the disk.
#ifndef NUMNORM_TESTS_MEMORY_INPUT_POSIX_H_
#define NUMNORM_TESTS_MEMORY_INPUT_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system_calls-posix.h"

namespace numnorm::testing {

/// While it lives, open gives a descriptor of its own, fstat calls it a FIFO
/// (so no lock is taken), read serves the bytes in order and close does
/// nothing; the calls in use before come back when it goes. One at a time.
class MemoryInput {
 public:
  MemoryInput(const void* bytes, std::size_t size);
  ~MemoryInput();
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;

  /// Starts the bytes again from the first.
  void Rewind();

  /// Read sizes taken in turn, one per read: a read hands over at most
  /// (size - 1) modulo the size asked for, plus 1, bytes; a size 0 makes the
  /// read fail with EINTR, once (the repeat is not interrupted again). With
  /// none, every read hands over all it is asked for.
  std::vector<std::uint8_t> readSizes;

  std::size_t reads = 0;           // read calls so far
  bool readAfterEnd = false;       // a read came after one that gave 0 bytes
  bool askedOtherThan128 = false;  // a read asked for other than 128 bytes

 private:
  friend struct MemoryInputCalls;
  const unsigned char* bytes_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool endSeen_ = false;
  bool interrupted_ = false;
  platform::SystemCalls saved_;
};

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_MEMORY_INPUT_POSIX_H_
