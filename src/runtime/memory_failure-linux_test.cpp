#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/run_time_frame.h"
#include "system_calls_override-posix.h"
#include "test_support.h"
#include "textio/line.h"

namespace numnorm {
namespace {

using testing::fakeCalls;
using testing::RunInChild;
using testing::ScratchFolder;
using testing::SystemCallsOverride;
using testing::WriteFileBytes;

// What is left of the memory is asked again only when a growth of the
// lines could matter: at the first growth, past the reserve of 256 KiB,
// and for a growth that would take a quarter of the room that the last
// answer left. Each answer reads /proc/meminfo once (the start too).
TEST(MemoryFailure, AsksWhatIsLeftOnlyWhenAGrowthCouldMatter) {
  const struct {
    const char* what;
    const char* available;           // MemAvailable
    std::vector<std::size_t> sizes;  // reserved in turn in one line
    int asks;                        // after the start
    bool fails = false;              // the last growth
  } cases[] = {
      {"a line within the storage of its own", "4194304 kB", {512}, 0},
      {"the first growth", "4194304 kB", {600}, 1},
      {"growths within the reserve", "4194304 kB", {600, 10000, 262144}, 1},
      {"a growth from lines of just the reserve (262112 bytes and the slack)",
       "4194304 kB",
       {600, 262112, 300000},
       1},
      {"each growth past the reserve",
       "4194304 kB",
       {600, 300000, 700000, 1500000},
       3},
      {"growths that take less than a quarter of the room",
       "4194304 kB",
       {600, 60000, 120000},
       1},
      {"a growth that takes a quarter of the room",
       "1024 kB",
       {600, 60000, 120000},
       2},
      {"nothing left beyond the reserve", "100 kB", {600}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    WriteFileBytes(folder.Path("meminfo"),
                   std::string("MemAvailable: ") + c.available + "\n");
    testing::ProcessResult result = RunInChild([&] {
      SystemCallsOverride calls;
      calls.FollowScripts();
      fakeCalls.openedInstead = {{"/proc/meminfo", folder.Path("meminfo")}};
      static int answers;
      static int (*scripted)(const char*, int, mode_t);
      answers = 0;
      scripted = calls->open;
      calls->open = [](const char* path, int flags, mode_t mode) {
        if (std::strcmp(path, "/proc/meminfo") == 0) ++answers;
        return scripted(path, flags, mode);
      };
      InstallMemoryFailure();
      Line::OnStorageFailure([] { ::_exit(100 + answers - 1); });
      Line line;
      for (std::size_t size : c.sizes) line.Reserve(size);
      ::_exit(answers - 1);
    });
    EXPECT_EQ(result.exitStatus, (c.fails ? 100 : 0) + c.asks);
  }
}

}  // namespace
}  // namespace numnorm
