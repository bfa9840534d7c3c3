// What only the Windows program has: the 259-byte limit on a name, counted
// in UTF-8 bytes, and the version resource.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

// "д" in UTF-8: two bytes.
constexpr char kTwoByteLetter[] = "\xD0\xB4";

std::string TwoByteLetters(std::size_t bytes) {
  std::string letters;
  while (letters.size() < bytes) letters += kTwoByteLetter;
  return letters;
}

// A path of exactly 259 bytes below folder: the folder's own (ASCII) name,
// then two-byte letters only, in a subfolder and a file of no more than 255
// bytes each (the limit of a name on the file systems under Wine). The
// subfolder is made.
std::string NameOf259Bytes(const ScratchFolder& folder) {
  const std::string base = folder.Path("");
  const std::size_t rest = 259 - base.size();
  // Letters, '/', letters: an odd count of bytes; an even rest takes one
  // letter fewer in the subfolder and a '.' before the file's letters.
  std::size_t subfolderBytes = (rest / 2 - 1) / 2 * 2;
  std::string subfolder = base + TwoByteLetters(subfolderBytes);
  std::string file = TwoByteLetters(rest - subfolderBytes - 1);
  if ((rest - subfolderBytes - 1) % 2 != 0) {
    file = "." + TwoByteLetters(rest - subfolderBytes - 2);
  }
  MakeFolder(subfolder);
  return subfolder + "/" + file;
}

TEST(WindowsFileNames, AtMost259BytesCountedInUtf8) {
  ScratchFolder folder;
  const std::string longest = NameOf259Bytes(folder);
  ASSERT_EQ(longest.size(), 259u);
  const std::string other = folder.Path("other.txt");

  // As the input, then as the output: both are taken.
  WriteFileBytes(longest, "3, 14;7");
  ProcessResult asInput = RunProgram(NUMNORM_BINARY, {longest, other});
  EXPECT_EQ(asInput.exitStatus, 0);
  EXPECT_EQ(asInput.console, Success(1));
  EXPECT_EQ(ReadFileBytes(other), "03 14 07\r\n");

  WriteFileBytes(other, "1 2");
  ProcessResult asOutput = RunProgram(NUMNORM_BINARY, {other, longest});
  EXPECT_EQ(asOutput.exitStatus, 0);
  EXPECT_EQ(asOutput.console, Success(1));
  EXPECT_EQ(ReadFileBytes(longest), "01 02\r\n");

  // One byte more, as the input or the output: 206, and nothing written.
  const std::string tooLong = longest + "x";
  WriteFileBytes(other, "kept");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{tooLong, other + ".out"},
        std::vector<std::string>{other, tooLong}}) {
    ProcessResult result = RunProgram(NUMNORM_BINARY, arguments);
    EXPECT_EQ(result.exitStatus, 206);
    EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(206));
  }
  EXPECT_FALSE(FileExists(other + ".out"));
  EXPECT_FALSE(FileExists(tooLong));
  EXPECT_EQ(ReadFileBytes(other), "kept");
}

// What Explorer's Properties and PowerShell's VersionInfo show.
std::string VersionString(const std::vector<char>& block, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueA(block.data(), query.c_str(),
                        reinterpret_cast<void**>(&value), &length) ||
      length == 0) {
    return "(none)";
  }
  return std::string(value, length - 1);
}

TEST(WindowsProgram, CarriesTheProjectVersion) {
  DWORD size = ::GetFileVersionInfoSizeA(NUMNORM_BINARY, nullptr);
  ASSERT_NE(size, 0u) << "numnorm.exe has no version resource";
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(NUMNORM_BINARY, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\",
                               reinterpret_cast<void**>(&fixed), &length));
  std::string fileVersion =
      std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
      std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
      std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(fileVersion, NUMNORM_VERSION);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  // The texts carry the release's name, a snapshot's too.
  EXPECT_EQ(VersionString(block, "FileVersion"), NUMNORM_RELEASE_NAME);
  EXPECT_EQ(VersionString(block, "ProductVersion"), NUMNORM_RELEASE_NAME);
  EXPECT_EQ(VersionString(block, "ProductName"), "numnorm");
  EXPECT_EQ(VersionString(block, "OriginalFilename"), "numnorm.exe");
  EXPECT_EQ(VersionString(block, "FileDescription"),
            "Normalises text files of numbers");
  EXPECT_EQ(VersionString(block, "LegalCopyright"),
            "Copyright (c) 2026 the numnorm authors");
}

}  // namespace
}  // namespace numnorm::testing
