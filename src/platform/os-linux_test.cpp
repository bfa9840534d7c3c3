// The Linux parts of the platform seam: the null device by its numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "linux_end_to_end-posix.h"
#include "platform/os.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm::platform {
namespace {

using testing::ScratchFolder;
using testing::WriteFileBytes;

// The device that nobody can read is told by its numbers, not its name:
// fstat shows each row's type and numbers for a file.
TEST(LinuxOpening, TellsTheNullDeviceByItsNumbers) {
  static mode_t type;
  static dev_t device;
  const struct {
    const char* what;
    mode_t type;
    unsigned major;
    unsigned minor;
    bool isNull;
  } cases[] = {
      {"the null device", S_IFCHR, 1, 3, true},
      {"the zero device", S_IFCHR, 1, 5, false},
      {"the full device", S_IFCHR, 1, 7, false},
      {"a terminal", S_IFCHR, 136, 3, false},
      {"a serial line", S_IFCHR, 4, 64, false},
      {"a virtual console", S_IFCHR, 4, 3, false},
      {"a block device of the same numbers", S_IFBLK, 1, 3, false},
      {"a file", S_IFREG, 1, 3, false},
  };
  ScratchFolder folder;
  const std::string path = folder.Path("device");
  WriteFileBytes(path, "");
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  testing::SystemCallsOverride calls;
  calls->fstat = [](int descriptor, struct stat* status) {
    int result = ::fstat(descriptor, status);
    status->st_mode = (status->st_mode & ~S_IFMT) | type;
    status->st_rdev = device;
    return result;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    type = c.type;
    device = makedev(c.major, c.minor);
    EXPECT_EQ(IsNullDevice(fd), c.isNull);
  }
  calls->fstat = [](int, struct stat*) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(IsNullDevice(fd));  // a handle whose type cannot be read
  calls->fstat = ::fstat;
  ::close(fd);
}

TEST(LinuxOpening, TellsTheNullDeviceFromOtherHandles) {
  Handle null = kNoHandle;
  ASSERT_EQ(OpenForWriting("/dev/null", &null), 0);
  EXPECT_TRUE(IsNullDevice(null));
  EXPECT_EQ(Close(null), 0);
  EXPECT_FALSE(IsNullDevice(null));  // closed
  EXPECT_FALSE(IsNullDevice(kNoHandle));

  Handle zero = kNoHandle;
  ASSERT_EQ(OpenForWriting("/dev/zero", &zero), 0);
  EXPECT_FALSE(IsNullDevice(zero));
  EXPECT_EQ(Close(zero), 0);

  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_FALSE(IsNullDevice(terminal));
  ::close(terminal);

  ScratchFolder folder;
  Handle file = kNoHandle;
  ASSERT_EQ(OpenForWriting(folder.Path("file").c_str(), &file), 0);
  EXPECT_FALSE(IsNullDevice(file));
  EXPECT_EQ(Close(file), 0);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(IsNullDevice(ends[1]));
  ::close(ends[0]);
  ::close(ends[1]);
}

// A node of the null device's numbers under another name is the same device.
TEST(LinuxOpening, TellsTheNullDeviceUnderAnotherName) {
  ScratchFolder folder;
  const std::string path = folder.Path("discard");
  if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  Handle handle = kNoHandle;
  int code = OpenForWriting(path.c_str(), &handle);
  if (code == kAccessDenied) {
    GTEST_SKIP() << "the folder's file system opens no device";  // nodev
  }
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(IsNullDevice(handle));
  EXPECT_EQ(Close(handle), 0);
}

// A call's location is the line of the call, not that of the code after
// it, to which the call returns: the caller of NoteCaller notes its own.
std::uint32_t noted = 0;
[[gnu::noinline]] void NoteCaller() {
  noted = CallLocation(__builtin_return_address(0));
}

int SourceLineOf(std::uint32_t location) {
  char address[9];
  std::snprintf(address, sizeof address, "%08X", location);
  return testing::SourceLineNumber(testing::ThisProgram(), address,
                                   "os-linux_test.cpp");
}

TEST(LinuxLocations, ACallIsTheLineOfTheCall) {
  NoteCaller();
  const int line = __LINE__ - 1;
  const std::uint32_t first = noted;
  NoteCaller();
  const int nextLine = __LINE__ - 1;
  EXPECT_EQ(SourceLineOf(first), line);
  EXPECT_EQ(SourceLineOf(noted), nextLine);
}

}  // namespace
}  // namespace numnorm::platform
