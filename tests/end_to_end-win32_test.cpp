// What only the Windows program has: names of any length that Windows
// takes, opened through their \\?\ form past 259 bytes, and the version
// resource.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

// "д" in UTF-8: two bytes.
constexpr char kTwoByteLetter[] = "\xD0\xB4";

// The test's own calls take a name of any length by its wide form: under
// Wine the ANSI calls take MAX_PATH characters at most.
std::filesystem::path Wide(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

void WriteNamed(const std::string& name, std::string_view bytes) {
  std::ofstream file(Wide(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string ReadNamed(const std::string& name) {
  std::ifstream file(Wide(name), std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + name);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string Backslashed(std::string path) {
  for (char& character : path) {
    if (character == '/') character = '\\';
  }
  return path;
}

// The current folder of the test, and so of the programs it starts, for
// the object's life.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(Wide(folder));
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A name in each form of a long name that Windows takes, each naming a
// file in folder: as the program is given it, and as the test's own calls
// take it. Their folders are made, and they are removed with their files,
// deepest first, when the object goes: the scratch folder's own clean-up
// cannot, since the C library's folder listing takes MAX_PATH characters
// at most. The relative ones are relative to folder.
class LongNames {
 public:
  struct Name {
    std::string what;
    std::string given;
    std::string made;
  };

  explicit LongNames(const ScratchFolder& folder) {
    const std::string base = folder.Path("");
    const std::string back = Backslashed(base);
    Make(base + "sub");
    const struct {
      const char* what;
      std::string start;
      std::size_t bytes;
      std::string_view letter;
      char separator;
    } forms[] = {
        {"259 bytes, absolute", base, 259, "n", '/'},
        // The shortest name that goes to the W calls. (Wine's ANSI calls
        // take it too, Windows' not.)
        {"260 bytes, absolute", base, 260, "n", '\\'},
        {"300 bytes, absolute", base, 300, "n", '/'},
        {"1000 bytes, absolute, two-byte letters", back, 1000, kTwoByteLetter,
         '\\'},
        {"300 bytes, relative", "sub/../", 300, "n", '/'},
        {"1000 bytes, relative, two-byte letters", ".\\sub\\..\\", 1000,
         kTwoByteLetter, '\\'},
        {"300 bytes from the root of the current drive", base.substr(2), 300,
         "n", '/'},
        {"300 bytes in the \\\\?\\ form", "\\\\?\\" + back, 300, "n", '\\'},
        {"300 bytes in the //?/ form", "//?/" + base, 300, "n", '/'},
        {"300 bytes in the \\\\.\\ form", "\\\\.\\" + back, 300, "n", '\\'},
    };
    for (const auto& form : forms) {
      // Folders of 200 bytes and a file, none longer than the 255 bytes of
      // a name on the file systems under Wine, of letter (and an 'x'
      // where the letter does not fit).
      auto letters = [&](std::size_t count) {
        std::string part;
        while (part.size() + form.letter.size() <= count) part += form.letter;
        return part + std::string(count - part.size(), 'x');
      };
      std::string given = form.start;
      while (form.bytes - given.size() > 255) {
        given += letters(200);
        Make(base + given.substr(form.start.size()));
        given += form.separator;
      }
      given += letters(form.bytes - given.size());
      names_.push_back(
          {form.what, given, base + given.substr(form.start.size())});
      made_.push_back(names_.back().made);
    }
  }

  ~LongNames() {
    for (auto name = made_.rbegin(); name != made_.rend(); ++name) {
      std::wstring extended = L"\\\\?\\" + Wide(Backslashed(*name)).wstring();
      if (!::DeleteFileW(extended.c_str())) {
        ::RemoveDirectoryW(extended.c_str());
      }
    }
  }
  LongNames(const LongNames&) = delete;
  LongNames& operator=(const LongNames&) = delete;

  const std::vector<Name>& names() const { return names_; }

 private:
  void Make(const std::string& folder) {
    std::filesystem::create_directory(Wide(folder));
    made_.push_back(folder);
  }

  std::vector<Name> names_;
  std::vector<std::string> made_;  // folders and files, in the order made
};

TEST(WindowsFileNames, OfAnyLengthAreTakenAsInputAndAsOutput) {
  ScratchFolder folder;
  CurrentFolder inside(folder.Path(""));
  const std::string other = folder.Path("other.txt");
  LongNames longNames(folder);
  for (const LongNames::Name& name : longNames.names()) {
    SCOPED_TRACE(name.what);
    EXPECT_EQ(name.given.size(), std::stoul(name.what));
    WriteNamed(name.made, "3, 14;7");
    ProcessResult asInput = RunProgram(NUMNORM_BINARY, {name.given, other});
    EXPECT_EQ(asInput.exitStatus, 0);
    EXPECT_EQ(asInput.console, Success(1));
    EXPECT_EQ(ReadFileBytes(other), "03 14 07\r\n");

    WriteFileBytes(other, "1 2\n3");
    ProcessResult asOutput = RunProgram(NUMNORM_BINARY, {other, name.given});
    EXPECT_EQ(asOutput.exitStatus, 0);
    EXPECT_EQ(asOutput.console, Success(2));
    EXPECT_EQ(ReadNamed(name.made), "01 02\r\n3\r\n");
  }
}

// The share modes and the same-file look hold for long names: an output
// that names the long input, by the same name or another form of it, and
// a standard output appended to it, leave it whole and end with 32.
TEST(WindowsFileNames, LongInputIsSharedAsAShortOneIs) {
  ScratchFolder folder;
  CurrentFolder inside(folder.Path(""));
  LongNames longNames(folder);
  const std::string input = longNames.names()[2].made;  // 300 bytes
  ASSERT_GT(input.size(), 259u);
  const std::string relative = input.substr(folder.Path("").size());
  const std::string other = folder.Path("other.txt");
  WriteNamed(input, "1 2\r\n");
  for (const std::string& output :
       {input, relative, "\\\\?\\" + Backslashed(input)}) {
    SCOPED_TRACE(output);
    ProcessResult result = RunProgram(NUMNORM_BINARY, {input, output});
    EXPECT_EQ(result.exitStatus, 32);
    EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(32));
    EXPECT_EQ(ReadNamed(input), "1 2\r\n") << "the input was changed";
  }

  ProcessSetup setup;
  setup.standardOutputPath = input;
  setup.appendStandardOutput = true;
  ProcessResult result = RunProgram(NUMNORM_BINARY, {input, other}, setup);
  EXPECT_EQ(result.exitStatus, 32);
  EXPECT_EQ(ReadNamed(input), "1 2\r\n") << "the input was changed";
  EXPECT_FALSE(FileExists(other));
}

// The code that Windows gives for opening a name in the \\?\ form as the
// program opens its input (or its output).
int CodeOfOpening(const std::string& extended, bool forWriting) {
  HANDLE file = ::CreateFileW(
      Wide(extended).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
      FILE_SHARE_READ, nullptr, forWriting ? CREATE_ALWAYS : OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(file);
  return 0;
}

// What the file system refuses ends with the code that Windows gives for
// the name's \\?\ form: a file name of 300 bytes, past the 255 of a name
// there; a UNC name, in its \\?\UNC\ form (its server is named like the
// drive, so that the name read as a path on that drive would be the long
// file); and a name given in the \\?\ form, which is taken as written, so
// that a ".." in it is no step up (that file exists too).
TEST(WindowsFileNames, WhatTheSystemRefusesEndsWithItsCode) {
  ScratchFolder folder;
  LongNames longNames(folder);
  const std::string in = folder.Path("in.txt");
  const std::string out = folder.Path("out.txt");
  const std::string existing = longNames.names()[2].made;  // 300 bytes
  WriteNamed(existing, "1\n");
  const std::string unc = "\\\\" + Backslashed(existing);
  const std::string verbatim =
      "\\\\?\\" + Backslashed(folder.Path("sub/../")) +
      Backslashed(existing.substr(folder.Path("").size()));
  const struct {
    const char* what;
    std::string given;
    std::string extended;
  } names[] = {
      {"a file name of 300 bytes", folder.Path(std::string(300, 'n')),
       "\\\\?\\" + Backslashed(folder.Path(std::string(300, 'n')))},
      {"a UNC name", unc, "\\\\?\\UNC\\" + unc.substr(2)},
      {"a name in the \\\\?\\ form with a \"..\" in it", verbatim, verbatim},
  };
  WriteFileBytes(in, "1\n");
  for (const auto& name : names) {
    SCOPED_TRACE(name.what);
    for (bool asOutput : {false, true}) {
      SCOPED_TRACE(asOutput ? "as the output" : "as the input");
      const int code = CodeOfOpening(name.extended, asOutput);
      ASSERT_NE(code, 0);
      ProcessResult result = RunProgram(
          NUMNORM_BINARY, asOutput ? std::vector<std::string>{in, name.given}
                                   : std::vector<std::string>{name.given, out});
      EXPECT_EQ(result.exitStatus, code);
      EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(code));
      EXPECT_FALSE(FileExists(out));
      EXPECT_EQ(ReadFileBytes(in), "1\n");
      EXPECT_EQ(ReadNamed(existing), "1\n");
    }
  }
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
