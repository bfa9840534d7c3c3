#include "textio/line.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace numnorm {

namespace {

Line::StorageFailure storageFailure = nullptr;

[[noreturn]] void FailAllocation() {
  if (storageFailure != nullptr) storageFailure();
  std::abort();
}

// malloc or realloc; a failure is the line's storage failure.
void* Allocate(void* old, std::size_t bytes) {
  void* storage =
      old != nullptr ? std::realloc(old, bytes) : std::malloc(bytes);
  if (storage == nullptr) FailAllocation();
  return storage;
}

// What the storage of all lines takes now, and its bound.
std::size_t storageInUse = 0;
Line::StorageBound storageBound = nullptr;

}  // namespace

Line::~Line() {
  if (ownsStorage_) {
    std::free(data_);
    storageInUse -= capacity_ + kSlack;
  }
}

void Line::BoundStorage(StorageBound bound) { storageBound = bound; }

void Line::OnStorageFailure(StorageFailure failure) {
  storageFailure = failure;
}

void Line::Reserve(std::size_t count) {
  if (count <= capacity_) return;
  // What the other lines take, and the most that this one may then hold.
  std::size_t others = storageInUse - (ownsStorage_ ? capacity_ + kSlack : 0);
  std::size_t limit = storageBound != nullptr
                          ? storageBound(storageInUse)
                          : std::numeric_limits<std::size_t>::max();
  std::size_t room = limit > others ? limit - others : 0;
  std::size_t most = std::numeric_limits<std::size_t>::max() / 2;
  if (room < most + kSlack) most = room > kSlack ? room - kSlack : 0;
  if (count > most) FailAllocation();
  // Doubling keeps the copies of a growing line linear in its length; a
  // large block is moved by the system's page mapping, not copied. Near the
  // bound, the line takes what is left.
  std::size_t grown = capacity_ * 2 > count ? capacity_ * 2 : count;
  if (grown > most) grown = most;
  auto* storage = static_cast<unsigned char*>(
      Allocate(ownsStorage_ ? data_ : nullptr, grown + kSlack));
  if (!ownsStorage_) std::memcpy(storage, data_, size_);
  // The storage that is new is written now, so that the system charges it
  // at once: a process that then asks what is left of the memory (another
  // run in the same cgroup) sees it taken. The old storage was written so
  // when it was had.
  std::size_t written = ownsStorage_ ? capacity_ + kSlack : size_;
  std::memset(storage + written, 0, grown + kSlack - written);
  data_ = storage;
  ownsStorage_ = true;
  capacity_ = grown;
  storageInUse = others + grown + kSlack;
}

}  // namespace numnorm
