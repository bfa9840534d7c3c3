// The Windows seam's direct writes to standard output (the report's way):
// until the run's files are noted, a standard output on a disk file takes
// nothing, since it may be one of them, and a pipe takes the bytes; once
// they are noted, a disk file that is neither of them takes the bytes too.
// The test process's own standard output is set for each write and put
// back after it. All in one test: the note is made once per process.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/os.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

// Sets the process's standard output handle while it lives.
class StandardOutputSetTo {
 public:
  explicit StandardOutputSetTo(HANDLE handle)
      : saved_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputSetTo() { ::SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StandardOutputSetTo(const StandardOutputSetTo&) = delete;
  StandardOutputSetTo& operator=(const StandardOutputSetTo&) = delete;

 private:
  HANDLE saved_;
};

void WriteThrough(HANDLE standardOutput, const std::string& bytes) {
  StandardOutputSetTo set(standardOutput);
  platform::WriteStandardOutput(bytes.data(),
                                static_cast<std::uint32_t>(bytes.size()));
}

std::uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size = {};
  EXPECT_TRUE(::GetFileSizeEx(file, &size));
  return static_cast<std::uint64_t>(size.QuadPart);
}

TEST(StandardOutputWrites, DiskFileTakesNothingUntilTheRunFilesAreNoted) {
  ScratchFolder folder;
  const std::string consolePath = folder.Path("console.txt");
  HANDLE console = ::CreateFileA(
      consolePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE) << ::GetLastError();
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(::CreatePipe(&reader, &writer, nullptr, 0));

  WriteThrough(console, "withheld\r");
  EXPECT_EQ(SizeOf(console), 0u) << "a disk file took a report before the"
                                    " run's files were noted";
  WriteThrough(writer, "taken\r");
  ::CloseHandle(writer);
  std::string piped;
  char buffer[64];
  DWORD got = 0;
  while (::ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    piped.append(buffer, got);
  }
  ::CloseHandle(reader);
  EXPECT_EQ(piped, "taken\r");

  // The run's files: an input in the source tree and an output beside the
  // standard output's file. Standard output is neither. (Under Wine on a
  // disk whose volume serial it cannot read, a file's serial is its drive
  // letter's: the input on Z:, the scratch folder on C:, so the volumes
  // differ; in .ci/i686-wine's overlay both are 0, and the file indexes
  // differ.)
  const std::string input = std::string(EXAMPLES_DIR) + "/phone-list.txt";
  const std::string output = folder.Path("out.txt");
  WriteFileBytes(output, "");
  {
    StandardOutputSetTo set(console);
    // A device first, which the system cannot tell the index of.
    platform::NoteRunFiles("NUL", output.c_str());
    platform::NoteRunFiles(input.c_str(), output.c_str());
  }
  WriteThrough(console, "noted\r");
  ::CloseHandle(console);
  EXPECT_EQ(ReadFileBytes(consolePath), "noted\r");
}

}  // namespace
}  // namespace numnorm::testing
