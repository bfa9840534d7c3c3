#include <algorithm>
#include <cstdint>

#include "platform/os.h"
#include "runtime/run_time_frame.h"
#include "textio/line.h"

namespace numnorm {

namespace {

// What the rest of the program may need beside the line: an eighth of the
// memory, at least 8 MiB and at most 64 MiB (half of it, where that leaves
// nothing).
constexpr std::uint64_t kLeastReserve = std::uint64_t{8} << 20;
constexpr std::uint64_t kMostReserve = std::uint64_t{64} << 20;

std::uint64_t LineStorageWithin(std::uint64_t memory) {
  std::uint64_t reserve = std::clamp(memory / 8, kLeastReserve, kMostReserve);
  return memory > 2 * reserve ? memory - reserve : memory / 2;
}

// What the lines may take: what they take now and a quarter of what is
// left of the memory (machine, cgroups) beyond a reserve. The reserve
// covers what the program may still be charged (the system's tables for
// the line's pages, a 512th of them, and the stack); taking a quarter
// leaves room for three more runs in the same group that grow at the same
// moment.
constexpr std::uint64_t kLeftReserve = std::uint64_t{256} << 10;

std::uint64_t storageLimit = 0;  // within the run's own limits, from the start
std::size_t bound = 0;           // at the last answer
std::uint64_t room = 0;          // beyond the lines at the last answer

std::size_t StorageWithinWhatIsLeft(std::size_t inUse) {
  // A growth about doubles the lines' storage. While the lines hold no more
  // than the reserve and the growth would take less than a quarter of the
  // room at the last answer, that answer stands.
  if (inUse > kLeftReserve || inUse >= room / 4) {
    // UINT64_MAX, where nothing is known (Windows), gives no bound.
    std::uint64_t left = platform::MemoryLeft();
    std::uint64_t reserve = kLeftReserve + inUse / 128;
    room = left > reserve ? (left - reserve) / 4 : 0;
    bound = static_cast<std::size_t>(std::min(
        {std::uint64_t{inUse} + room, storageLimit, std::uint64_t{SIZE_MAX}}));
  }
  return bound;
}

}  // namespace

// Also when a line would pass its bound.
void OutOfMemory() {
  runStop(kOutOfMemory,
          platform::CodeLocation(reinterpret_cast<const void*>(&OutOfMemory)));
}

void InstallMemoryFailure() {
  Line::OnStorageFailure(OutOfMemory);
  // Linux hands out more memory than it has and kills a process that uses
  // it: a line with no end would grow until the out-of-memory killer acts,
  // with no report. The line stays within the process's own limits and
  // within what is left of the memory that it shares with others, asked
  // again when a growth could matter. As above, UINT64_MAX gives no bound.
  storageLimit = LineStorageWithin(platform::MemoryForTheRun());
  Line::BoundStorage(StorageWithinWhatIsLeft);
}

}  // namespace numnorm
