// Every exit status that the program can end with is one that the manual
// page's EXIT STATUS list gives, named where it is raised.
#include <gtest/gtest.h>

#include <set>

#include "conversion/conversion_run.h"
#include "platform/os.h"
#include "runtime/fault_map.h"
#include "runtime/run_time_frame.h"
#include "test_support.h"
#include "textio/text_channel.h"

namespace numnorm {
namespace {

TEST(ExitStatuses, EveryNumberTheProgramEndsWithIsInTheManual) {
  const std::set<int> listed = testing::ManualExitStatuses();
  const struct {
    const char* what;
    int number;
  } raised[] = {
      {"the normal end", 0},
      {"a missing file", platform::kFileNotFound},
      {"a missing directory", platform::kPathNotFound},
      {"too many open files", platform::kTooManyOpenFiles},
      {"access denied", platform::kAccessDenied},
      {"an invalid handle", platform::kInvalidHandle},
      {"no memory inside the system", platform::kNotEnoughMemory},
      {"any other system error", platform::kGeneralFailure},
      {"a sharing violation", platform::kSharingViolation},
      {"an invalid parameter", platform::kInvalidParameter},
      {"a full disk", platform::kDiskFull},
      {"a name too long", platform::kFilenameTooLong},
      {"a file too large", platform::kFileTooLarge},
      {"a pipe that nobody reads", platform::kNoData},
      {"a standard output that cannot be used", kNotOpenForWriting},
      {"an allocation that cannot be satisfied", kOutOfMemory},
      {"an error code whose low 8 bits are 0", kLowByteZero},
      {"a fault that FaultMap does not know", kOtherFault},
  };
  for (const auto& r : raised) {
    EXPECT_TRUE(listed.count(r.number)) << r.what << ": " << r.number;
  }
  for (const FaultMapEntry& entry : FaultMap) {
    EXPECT_TRUE(listed.count(entry.number))
        << "FaultMap, code " << std::hex << entry.code << ": " << std::dec
        << entry.number;
  }
}

}  // namespace
}  // namespace numnorm
