#include "platform/image_location.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace numnorm::platform {
namespace {

struct LocationCase {
  const char* name;
  std::uintptr_t address;
  LoadedImage image;
  std::uint32_t location;
};

// A 32-bit program linked for 0x400000, 0x9000 bytes long.
constexpr LoadedImage kAtPreferredBase{0x400000, 0x9000, 0x400000};
// The same program where ASLR put it.
constexpr LoadedImage kMoved{0x00E30000, 0x9000, 0x400000};
constexpr LoadedImage kMovedBelow{0x00010000, 0x9000, 0x400000};

TEST(ImageCodeLocation, IsTheAddressInTheProgramFileWhereverTheImageIs) {
  const LocationCase cases[] = {
      {"at the preferred base: the address itself", 0x4024DB, kAtPreferredBase,
       0x4024DB},
      {"moved up: the same place", 0x00E324DB, kMoved, 0x4024DB},
      {"moved below the linked base: the same place", 0x000124DB, kMovedBelow,
       0x4024DB},
      {"the image's first byte", 0x00E30000, kMoved, 0x400000},
      {"the image's last byte", 0x00E38FFF, kMoved, 0x408FFF},
      {"just past the image: the address as it is", 0x00E39000, kMoved,
       0x00E39000},
      {"just before the image: the address as it is", 0x00E2FFFF, kMoved,
       0x00E2FFFF},
      {"the linked place of a moved image is not in it", 0x4024DB, kMoved,
       0x4024DB},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ImageCodeLocation(row.address, row.image), row.location);
  }
}

#if UINTPTR_MAX > 0xFFFFFFFF
TEST(ImageCodeLocation, IsTheOffsetInA64BitImage) {
  // A 64-bit program: relative to its start wherever it was loaded.
  constexpr LoadedImage kRelative{0x7FF6'1234'0000, 0x9000, 0};
  const LocationCase cases[] = {
      {"64-bit: the offset in the image", 0x7FF6'1234'24DB, kRelative, 0x24DB},
      {"64-bit: the image's first byte is 0, shown as 1", 0x7FF6'1234'0000,
       kRelative, 1},
      {"outside: the low 32 bits", 0x7FFA'0001'2345, kRelative, 0x00012345},
      {"outside: low 32 bits of 0 are shown as 1", 0x7FFA'0000'0000, kRelative,
       1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ImageCodeLocation(row.address, row.image), row.location);
  }
}
#endif

TEST(ImageCodeLocation, DoesNotDependOnWhereTheLoaderPutTheImage) {
  // Every place of the image, at any load base the loader may choose (64 KB
  // steps), gives the one location of the program file.
  for (std::uintptr_t loaded :
       {std::uintptr_t{0x400000}, std::uintptr_t{0x10000},
        std::uintptr_t{0x01230000}, std::uintptr_t{0x7FFF0000}}) {
    SCOPED_TRACE(loaded);
    const LoadedImage image{loaded, 0x20000, 0x400000};
    for (std::uintptr_t offset : {0x0u, 0x1000u, 0x24DBu, 0x1FFFFu}) {
      EXPECT_EQ(ImageCodeLocation(loaded + offset, image), 0x400000 + offset);
    }
  }
}

}  // namespace
}  // namespace numnorm::platform
