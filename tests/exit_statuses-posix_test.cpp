// Every errno becomes, through the one translation, an exit status that
// the manual page's EXIT STATUS list gives.
#include <gtest/gtest.h>

#include <set>

#include "platform/system_calls-posix.h"
#include "test_support.h"

namespace numnorm {
namespace {

TEST(ExitStatuses, EveryErrnoBecomesAStatusInTheManual) {
  const std::set<int> listed = testing::ManualExitStatuses();
  ASSERT_FALSE(listed.empty());
  for (int error = 1; error < 256; ++error) {
    const int code = platform::WindowsErrorCode(error);
    EXPECT_TRUE(listed.count(code)) << "errno " << error << " gives " << code;
  }
}

}  // namespace
}  // namespace numnorm
