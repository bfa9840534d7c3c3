#include "textio/decimal_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace numnorm {
namespace {

// Raised from 0, the text is every count's decimal form, across every carry
// up to six digits.
TEST(DecimalCount, ShowsEveryCountInDecimal) {
  DecimalCount count;
  EXPECT_EQ(count.View(), "0");
  for (std::uint64_t value = 1; value <= 1'000'000; ++value) {
    count.Raise();
    if (count.View() != std::to_string(value)) {
      FAIL() << "after " << value << " raises: " << count.View();
    }
  }
}

}  // namespace
}  // namespace numnorm
