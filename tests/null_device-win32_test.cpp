// The Windows seam tells NUL, which nobody can read and which is written in
// blocks as a file is, from the other handles that GetFileType calls
// character devices (a console) and from files and pipes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/os.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

TEST(WindowsNullDevice, IsNulAndNothingElse) {
  platform::Handle null = platform::kNoHandle;
  ASSERT_EQ(platform::OpenForWriting("NUL", &null), 0);
  EXPECT_EQ(platform::GetFileType(null), platform::kFileTypeChar);
  EXPECT_TRUE(platform::IsNullDevice(null));
  EXPECT_EQ(platform::Close(null), 0);

  ScratchFolder folder;
  platform::Handle file = platform::kNoHandle;
  ASSERT_EQ(platform::OpenForWriting(folder.Path("file").c_str(), &file), 0);
  EXPECT_FALSE(platform::IsNullDevice(file));
  EXPECT_EQ(platform::Close(file), 0);

  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  ASSERT_TRUE(::CreatePipe(&reading, &writing, nullptr, 0));
  EXPECT_FALSE(
      platform::IsNullDevice(reinterpret_cast<platform::Handle>(writing)));
  ::CloseHandle(reading);
  ::CloseHandle(writing);

  // No handle at all, as a process started without one has.
  EXPECT_FALSE(platform::IsNullDevice(0));
  EXPECT_FALSE(platform::IsNullDevice(platform::kNoHandle));
}

HANDLE OpenConsoleOutput() {
  return ::CreateFileA("CONOUT$", GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST(WindowsNullDevice, IsNoConsole) {
  // A test program started without a console is given one of its own.
  HANDLE console = OpenConsoleOutput();
  if (console == INVALID_HANDLE_VALUE && ::AllocConsole())
    console = OpenConsoleOutput();
  if (console == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "no console to open here (error " << ::GetLastError()
                 << ")";
  }
  const auto handle = reinterpret_cast<platform::Handle>(console);
  EXPECT_EQ(platform::GetFileType(handle), platform::kFileTypeChar);
  EXPECT_FALSE(platform::IsNullDevice(handle));
  ::CloseHandle(console);
}

}  // namespace
}  // namespace numnorm::testing
