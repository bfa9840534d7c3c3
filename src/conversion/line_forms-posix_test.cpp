// Each form of the normaliser stores nothing past the room it claims: the
// longer of the line and its result, and `beyond` bytes after that. The
// line is given storage of exactly that many bytes, followed by a page
// that cannot be touched: a store (or load) past it ends the test with
// SIGSEGV.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "conversion/line_forms.h"
#include "literal_normaliser.h"
#include "test_support.h"

namespace numnorm {
namespace {

using testing::HexDump;

class GuardedPage {
 public:
  GuardedPage() {
    void* mapped = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    pages_ = static_cast<unsigned char*>(mapped);
    if (::mprotect(pages_ + page_, page_, PROT_NONE) != 0) {
      ::munmap(pages_, 2 * page_);
      pages_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (pages_ != nullptr) ::munmap(pages_, 2 * page_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const { return pages_ != nullptr; }
  /// The last `bytes` bytes before the page that cannot be touched.
  unsigned char* Last(std::size_t bytes) { return pages_ + page_ - bytes; }

 private:
  const std::size_t page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  unsigned char* pages_ = nullptr;
};

TEST(NormaliserForms, StoreNothingPastTheRoomTheyClaim) {
  GuardedPage guarded;
  ASSERT_TRUE(guarded.ok());
  for (const line_forms::Form& form : line_forms::Forms()) {
    if (!form.available()) continue;
    SCOPED_TRACE(form.name);
    for (std::size_t length = 0;
         length <= std::min<std::size_t>(form.longest, 300); ++length) {
      for (const std::string& text : testing::LinesOfLength(length)) {
        const std::string expected = testing::LiteralModel::Normalise(text);
        const std::size_t capacity = std::max(text.size(), expected.size());
        unsigned char* storage = guarded.Last(capacity + form.beyond);
        std::memcpy(storage, text.data(), text.size());
        Line line(storage, capacity);
        line.Resize(text.size());
        form.normalise(line);
        ASSERT_EQ(line.data(), storage) << "input " << HexDump(text);
        ASSERT_EQ(line.View(), expected) << "input " << HexDump(text);
      }
    }
  }
}

}  // namespace
}  // namespace numnorm
