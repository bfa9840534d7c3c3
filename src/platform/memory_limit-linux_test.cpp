#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/os.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm::platform {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

// Version 2 at /sys/fs/cgroup, version 1's memory controller at
// /sys/fs/cgroup/memory, among other mounts.
const std::string kUsualMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "26 22 0:23 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n"
    "27 26 0:24 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "28 26 0:25 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n";

// The memory left for the run, from system files of the test's making: the
// least of what the machine can give and, at every cgroup level with a
// limit on the way to the root of each hierarchy, that limit less what the
// group uses.
TEST(MemoryLeft, IsTheLeastOfMachineAndWhatCgroupLimitsLeave) {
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
      {"version 2: the limit less what the group uses",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"}},
       106 * kMiB},
      {"version 2: the inactive file cache is taken back first",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
        {"/sys/fs/cgroup/job/memory.stat",
         "anon 1000\nfile 99999999\nactive_file 7\ninactive_file "
         "52428800\ntotal_inactive_file 1\n"}},
       156 * kMiB},
      {"version 2: a key inside another does not count",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
        {"/sys/fs/cgroup/job/memory.stat",
         "total_inactive_file 52428800\ninactive_files 52428800\n"
         "inactive_file"}},
       106 * kMiB},
      {"version 2: a group that uses more than its limit leaves nothing",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "268439552\n"}},
       0},
      {"version 2: a usage that is no number counts as none",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "-5\n"}},
       256 * kMiB},
      {"version 2: an ancestor with less left binds",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/ci/job\n"},
        {"/sys/fs/cgroup/ci/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/ci/job/memory.current", "10485760\n"},
        {"/sys/fs/cgroup/ci/memory.max", "536870912\n"},
        {"/sys/fs/cgroup/ci/memory.current", "471859200\n"}},
       62 * kMiB},
      {"version 1: the limit less the usage and the inactive file cache",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/ci/job7\n0::/\n"},
        {"/sys/fs/cgroup/memory/ci/job7/memory.limit_in_bytes", "268435456\n"},
        {"/sys/fs/cgroup/memory/ci/job7/memory.usage_in_bytes", "209715200\n"},
        {"/sys/fs/cgroup/memory/ci/job7/memory.stat",
         "cache 1\ninactive_file 4096\ntotal_inactive_file 20971520\n"},
        {"/sys/fs/cgroup/memory/ci/memory.limit_in_bytes",
         "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/ci/memory.usage_in_bytes", "999999999\n"}},
       76 * kMiB},
      {"a limit of a number too large for 64 bits binds nothing",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "99999999999999999999\n"},
        {"/sys/fs/cgroup/job/memory.current", "1\n"}},
       4096 * kMiB},
      {"a tab before the number, a unit right after it",
       {{"/proc/meminfo", "MemAvailable:\t4194304kB\n"}},
       4096 * kMiB},
      {"an available memory too large for 64 bits: the physical memory",
       {{"/proc/meminfo", "MemAvailable: 99999999999999999 kB\n"}},
       physical},
      {"a meminfo longer than the buffer: read whole",
       {{"/proc/meminfo", std::string(9000, '\n') + meminfo}},
       4096 * kMiB},
      {"a line as long as the buffer holds with its line end",
       {{"/proc/meminfo", "MemAvailable:" + std::string(8191 - 23, ' ') +
                              "4194304 kB\nMemFree: 1 kB\n"}},
       4096 * kMiB},
      {"a line one byte longer is passed over",
       {{"/proc/meminfo", "MemAvailable: 1024 kB\nMemAvailable:" +
                              std::string(8192 - 23, ' ') + "4194304 kB\n"}},
       1 * kMiB},
      {"a /proc/self/cgroup longer than a page: read whole",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "3:cpu:/" + std::string(3000, 'c') +
                                  "\n2:blkio:/" + std::string(3000, 'b') +
                                  "\n4:memory:/job\n0::/\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "52428800\n"}},
       50 * kMiB},
      {"the end of a line longer than the buffer is no line of its own",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n3:cpu:/" +
                                  std::string(8192 - 7, 'c') +
                                  "4:memory:/wrong\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "52428800\n"}},
       50 * kMiB},
      {"a line longer than the buffer is passed over, the next one read",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup",
         "3:cpu:/" + std::string(20000, 'c') + "\n4:memory:/job\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "52428800\n"}},
       50 * kMiB},
      {"version 1 mounted elsewhere, a space in its mount point",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n0::/\n"},
        {"/proc/self/mountinfo",
         "30 22 0:30 / /run/cgroups\\040v1/mem rw - cgroup none "
         "rw,memory,nosuid\n"},
        {"/run/cgroups v1/mem/job/memory.limit_in_bytes", "52428800\n"}},
       50 * kMiB},
      {"version 2 mounted elsewhere, after other mounts",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo",
         "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "31 22 0:31 / /mnt/unified rw shared:9 master:3 - cgroup2 cgroup2 "
         "rw\n"},
        {"/mnt/unified/job/memory.max", "52428800\n"}},
       50 * kMiB},
      {"a mount of a group below the hierarchy's root shows that group",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/docker/ab\\cd/job\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 /docker/ab\\134cd /sys/fs/cgroup rw - cgroup2 cgroup2 "
         "rw\n"},
        {"/sys/fs/cgroup/job/memory.max", "52428800\n"},
        {"/sys/fs/cgroup/memory.max", "104857600\n"}},
       50 * kMiB},
      {"a mount of the group itself: its folder is the mount point",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/docker/abcd\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 /docker/abcd /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory.max", "52428800\n"}},
       50 * kMiB},
      {"a mount of another group is passed over for the next",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/ci/job\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 /ci/jobs /mnt/other rw - cgroup2 cgroup2 rw\n"
         "32 22 0:31 /c /mnt/c rw - cgroup2 cgroup2 rw\n"
         "33 22 0:31 /ci /mnt/ci rw - cgroup2 cgroup2 rw\n"},
        {"/mnt/other/memory.max", "1\n"},
        {"/mnt/c/i/job/memory.max", "1\n"},
        {"/mnt/ci/job/memory.max", "52428800\n"}},
       50 * kMiB},
      {"a hierarchy mounted twice: the first mount",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo",
         "26 22 0:23 / /mnt/one rw - cgroup2 cgroup2 rw\n"
         "31 22 0:23 / /mnt/two rw - cgroup2 cgroup2 rw\n"},
        {"/mnt/one/job/memory.max", "52428800\n"},
        {"/mnt/two/job/memory.max", "1\n"}},
       50 * kMiB},
      {"an option that only begins with memory is another controller's",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n"},
        {"/proc/self/mountinfo",
         "30 22 0:30 / /mnt/other rw - cgroup none rw,memoryless\n"
         "31 22 0:31 / /mnt/memory rw - cgroup none rw,memory\n"},
        {"/mnt/other/job/memory.limit_in_bytes", "1\n"},
        {"/mnt/memory/job/memory.limit_in_bytes", "52428800\n"}},
       50 * kMiB},
      {"a backslash without three octal digits is kept",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 / /mnt/a\\12b rw - cgroup2 cgroup2 rw\n"},
        {"/mnt/a\\12b/job/memory.max", "52428800\n"},
        {"/mnt/a\nb/job/memory.max", "1\n"}},
       50 * kMiB},
      {"no mount of the hierarchies: no cgroup limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/job\n0::/job\n"},
        {"/proc/self/mountinfo",
         "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "28 26 0:25 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
         "a line without its separator\n"},
        {"/job/memory.max", "1\n"},
        {"/memory.max", "1\n"}},
       4096 * kMiB},
      {"a mount but no cgroup line for it: no cgroup limit",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "1:cpu:/job\n"},
        {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "1\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1\n"}},
       4096 * kMiB},
      {"a path longer than the system takes is asked for whole",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/" + std::string(8000, 'j') + "\n"},
        {"/sys/fs/cgroup/memory/" + std::string(8000, 'j') +
             "/memory.limit_in_bytes",
         "52428800\n"}},
       50 * kMiB},
      {"a memory.stat without the key: nothing is taken back",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
        {"/sys/fs/cgroup/job/memory.stat", "anon 1\nfile 2\n"}},
       106 * kMiB},
      {"a key without a number: nothing is taken back",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
        {"/sys/fs/cgroup/job/memory.stat", "inactive_file x\n"}},
       106 * kMiB},
      {"an inactive file cache above the usage: the group uses nothing",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
        {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
        {"/sys/fs/cgroup/job/memory.stat", "inactive_file 200000000\n"}},
       256 * kMiB},
      {"a last line without its line end (one cut) is passed over",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456"}},
       4096 * kMiB},
      {"cgroup lines without a path are passed over",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "garbage\n1:cpu\n0::/job\n"},
        {"/sys/fs/cgroup/job/memory.max", "268435456\n"}},
       256 * kMiB},
      {"version 1's memory controller: version 2 has none",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/one\n0::/two\n"},
        {"/sys/fs/cgroup/two/memory.max", "67108864\n"},
        {"/sys/fs/cgroup/memory/one/memory.limit_in_bytes", "134217728\n"}},
       128 * kMiB},
      {"the group's limit file at the usual mount: the mounts are not read",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 / /mnt/unified rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/job/memory.max", "52428800\n"},
        {"/mnt/unified/job/memory.max", "1\n"}},
       50 * kMiB},
      {"no limit file at the usual mount: the mounts are read",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/job/leaf\n"},
        {"/proc/self/mountinfo",
         "31 22 0:31 / /mnt/unified rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/job/memory.max", "1\n"},
        {"/mnt/unified/job/memory.max", "52428800\n"}},
       50 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    testing::SystemCallsOverride calls;
    calls.FollowScripts();
    // A listed file that is absent from the case: none at all. The
    // hierarchies are at their usual mounts unless the case says.
    testing::fakeCalls.openedInstead["/proc/meminfo"] = "";
    std::map<std::string, std::string> files = c.files;
    files.emplace("/proc/self/mountinfo", kUsualMounts);
    int made = 0;
    for (const auto& [path, contents] : files) {
      std::string file = folder.Path(std::to_string(made++));
      WriteFileBytes(file, contents);
      testing::fakeCalls.openedInstead[path] = file;
    }
    MemoryForTheRun();
    EXPECT_EQ(MemoryLeft(), c.memory);
  }
}

// The system files are read through the same calls as the run's files: an
// interrupted opening is made again, a failed read is a file not there.
TEST(MemoryLeft, OpensAgainWhenInterruptedAndPassesOverAFailedRead) {
  ScratchFolder folder;
  testing::SystemCallsOverride calls;
  calls.FollowScripts();
  WriteFileBytes(folder.Path("meminfo"), "MemAvailable: 4194304 kB\n");
  testing::fakeCalls.openedInstead["/proc/meminfo"] = folder.Path("meminfo");
  static int interrupted;
  static int (*scripted)(const char*, int, mode_t);
  interrupted = 0;
  scripted = calls->open;
  calls->open = [](const char* path, int flags, mode_t mode) {
    if (interrupted++ == 0) {
      errno = EINTR;
      return -1;
    }
    return scripted(path, flags, mode);
  };
  EXPECT_EQ(MemoryLeft(), std::uint64_t{4096} << 20);
  EXPECT_GE(interrupted, 2);

  const std::uint64_t physical =
      static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
      static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  testing::fakeCalls.reads = testing::FailsAt(1, EIO);
  EXPECT_EQ(MemoryLeft(), physical);

  // A read that fails after the first part of a line: the line is not
  // taken. The limit file's first read ends inside its number.
  WriteFileBytes(folder.Path("cgroup"), "0::/job\n");
  WriteFileBytes(folder.Path("memory.max"),
                 std::string(8190, '\n') + "268435456\n");
  testing::fakeCalls.openedInstead["/proc/self/cgroup"] = folder.Path("cgroup");
  testing::fakeCalls.openedInstead["/sys/fs/cgroup/job/memory.max"] =
      folder.Path("memory.max");
  WriteFileBytes(folder.Path("mountinfo"), kUsualMounts);
  testing::fakeCalls.openedInstead["/proc/self/mountinfo"] =
      folder.Path("mountinfo");
  testing::fakeCalls.reads = {};
  MemoryForTheRun();
  testing::fakeCalls.reads = testing::FailsAt(4, EIO);
  EXPECT_EQ(MemoryLeft(), std::uint64_t{4096} << 20);
}

// The memory for the run is the least limit itself, not what is left of it,
// and the process's own limits bind as well. What the group uses is not
// even read.
TEST(MemoryForTheRun, IsTheLeastLimitWhateverTheGroupUses) {
  ScratchFolder folder;
  testing::SystemCallsOverride calls;
  calls.FollowScripts();
  const std::map<std::string, std::string> files = {
      {"/proc/meminfo", "MemAvailable:    4194304 kB\n"},
      {"/proc/self/cgroup", "0::/job\n"},
      {"/sys/fs/cgroup/job/memory.max", "268435456\n"},
      {"/sys/fs/cgroup/job/memory.current", "157286400\n"},
      {"/sys/fs/cgroup/job/memory.stat", "inactive_file 1\n"},
      {"/proc/self/mountinfo", kUsualMounts}};
  int made = 0;
  for (const auto& [path, contents] : files) {
    std::string file = folder.Path(std::to_string(made++));
    WriteFileBytes(file, contents);
    testing::fakeCalls.openedInstead[path] = file;
  }
  std::uint64_t expected = std::uint64_t{256} << 20;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(resource, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < expected) {
      expected = limit.rlim_cur;
    }
  }
  static int usageReads;
  static int (*scripted)(const char*, int, mode_t);
  usageReads = 0;
  scripted = calls->open;
  calls->open = [](const char* path, int flags, mode_t mode) {
    std::string_view name = path;
    if (name.ends_with("/memory.current") || name.ends_with("/memory.stat"))
      ++usageReads;
    return scripted(path, flags, mode);
  };
  EXPECT_EQ(MemoryForTheRun(), expected);
  EXPECT_EQ(usageReads, 0);
}

}  // namespace
}  // namespace numnorm::platform
