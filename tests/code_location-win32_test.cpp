// The location of a Windows report: the address the program file gives the
// place, taken with the base from the program file on disk (the loader may
// rewrite the one in memory when it moves the image).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image_location.h"
#include "platform/os.h"

namespace numnorm::testing {
namespace {

// The ImageBase of a program file's header, read from the file.
[[maybe_unused]] std::uint64_t ImageBaseOnDisk(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 4096u) << path;
  if (bytes.size() < 4096) return 0;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + dos->e_lfanew);
  EXPECT_EQ(nt->Signature, IMAGE_NT_SIGNATURE) << path;
  return nt->OptionalHeader.ImageBase;
}

[[maybe_unused]] std::string ThisProgram() {
  char path[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length);
}

[[gnu::noinline]] void SomePlaceInTheImage() { asm volatile(""); }

#if !defined(_WIN64)
TEST(CodeLocation, LinkedBaseIsTheOneInTheProgramFiles) {
  for (const std::string& program :
       {std::string(NUMNORM_BINARY), ThisProgram()}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(ImageBaseOnDisk(program), std::uint64_t{NUMNORM_IMAGE_BASE});
  }
}
#endif

TEST(CodeLocation, IsTheProgramFilesAddressAtAnyLoadBase) {
  auto loaded = reinterpret_cast<std::uintptr_t>(::GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(loaded);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(loaded + dos->e_lfanew);
  const std::uintptr_t size = nt->OptionalHeader.SizeOfImage;
  auto place = reinterpret_cast<std::uintptr_t>(&SomePlaceInTheImage);
  const std::uintptr_t offset = place - loaded;
#if defined(_WIN64)
  // 64-bit: the offset from the image's start.
  const std::uintptr_t linked = 0;
#else
  // 32-bit: the linked base of the file on disk plus the offset.
  const auto linked =
      static_cast<std::uintptr_t>(ImageBaseOnDisk(ThisProgram()));
#endif
  const auto expected = static_cast<std::uint32_t>(linked + offset);
  EXPECT_EQ(platform::CodeLocation(reinterpret_cast<const void*>(place)),
            expected);
  // The same place of the image where the loader might have put it
  // instead, the base read as the seam reads it: the same location.
  for (std::uintptr_t elsewhere :
       {std::uintptr_t{0x10000}, std::uintptr_t{0x00E30000},
        std::uintptr_t{0x40000000}, loaded + 0x01000000}) {
    SCOPED_TRACE(elsewhere);
    EXPECT_EQ(platform::ImageCodeLocation(elsewhere + offset,
                                          {elsewhere, size, linked}),
              expected);
  }
}

}  // namespace
}  // namespace numnorm::testing
