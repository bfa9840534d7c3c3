#include "textio/line.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace numnorm {

namespace {

// malloc or realloc, with operator new's answer to a failure: the
// new-handler is called and the allocation tried again; without one,
// std::bad_alloc.
void* Allocate(void* old, std::size_t bytes) {
  for (;;) {
    void* storage =
        old != nullptr ? std::realloc(old, bytes) : std::malloc(bytes);
    if (storage != nullptr) return storage;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

Line::~Line() {
  if (data_ != inline_) std::free(data_);
}

void Line::Reserve(std::size_t count) {
  if (count <= capacity_) return;
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / 2;
  if (count > kMost) {
    // No memory holds it; as a failed allocation.
    std::new_handler handler = std::get_new_handler();
    if (handler != nullptr) handler();
    throw std::bad_alloc();
  }
  // Doubling keeps the copies of a growing line linear in its length; a
  // large block is moved by the system's page mapping, not copied.
  std::size_t capacity = capacity_ * 2 > count ? capacity_ * 2 : count;
  if (capacity > kMost) capacity = kMost;  // with the slack, still a size
  bool inline_storage = data_ == inline_;
  auto* storage = static_cast<unsigned char*>(
      Allocate(inline_storage ? nullptr : data_, capacity + kSlack));
  if (inline_storage) std::memcpy(storage, inline_, size_);
  data_ = storage;
  capacity_ = capacity;
}

}  // namespace numnorm
