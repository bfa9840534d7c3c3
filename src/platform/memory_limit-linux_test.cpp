#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/memory_limit.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm::platform {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

// The memory that the run may have, from system files of the test's
// making: the least of what the machine can give, every cgroup limit on
// the way to the root of each hierarchy, and the process limits (none
// binds here below a few gigabytes).
TEST(MemoryForTheRun, IsTheLeastOfMachineAndCgroupLimits) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::uint64_t physical =
      static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
      static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::string meminfo =
      "MemTotal:       24683572 kB\nMemFree:        21899748 kB\n"
      "MemAvailable:    4194304 kB\nBuffers:           12345 kB\n";
  const struct {
    const char* what;
    std::map<std::string, std::string> files;  // path: contents
    std::uint64_t memory;
  } cases[] = {
      {"nothing readable: the physical memory", {}, physical},
      {"no MemAvailable: the physical memory",
       {{"/proc/meminfo", "MemTotal:       24683572 kB\n"}},
       physical},
      {"no cgroup limit: what the machine can give",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user/session\n"},
        {"/sys/fs/cgroup/user/session/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/memory.max", "max\n"}},
       4096 * kMiB},
      {"version 2: the cgroup's own limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user/session\n"},
        {"/sys/fs/cgroup/user/session/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/user/memory.max", "max\n"}},
       256 * kMiB},
      {"version 2: a limit higher up binds as well",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user/session/\n"},
        {"/sys/fs/cgroup/user/session/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/memory.max", "104857600\n"}},
       100 * kMiB},
      {"version 2 in a container: the mount shows its cgroup as the root",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/docker/0123abcd\n"},
        {"/sys/fs/cgroup/memory.max", "134217728\n"}},
       128 * kMiB},
      {"version 1: the memory controller's line, among others",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup",
         "5:cpu,cpuacct:/ci\n4:memory:/ci/job7\n3:name=systemd:/\n0::/\n"},
        {"/sys/fs/cgroup/memory/ci/job7/memory.limit_in_bytes", "52428800\n"},
        {"/sys/fs/cgroup/memory/ci/memory.limit_in_bytes",
         "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes",
         "9223372036854771712\n"}},
       50 * kMiB},
      {"version 1: memory shares its hierarchy with another controller",
       {{"/proc/self/cgroup", "7:blkio,memory:/job\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "73400320\n"}},
       70 * kMiB},
      {"a limit above what the machine can give",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/big\n"},
        {"/sys/fs/cgroup/big/memory.max", "17179869184\n"}},
       4096 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    testing::SystemCallsOverride calls;
    calls.FollowScripts();
    // A listed file that is absent from the case: none at all.
    testing::fakeCalls.openedInstead["/proc/meminfo"] = "";
    int made = 0;
    for (const auto& [path, contents] : c.files) {
      std::string file = folder.Path(std::to_string(made++));
      WriteFileBytes(file, contents);
      testing::fakeCalls.openedInstead[path] = file;
    }
    EXPECT_EQ(ReadMemoryForTheRun(), c.memory);
  }
}

}  // namespace
}  // namespace numnorm::platform
