// The code location of an address inside the program image, computed from
// the bounds of the image as loaded: no system call, so that it can be
// checked with an image placed anywhere.
#ifndef NUMNORM_PLATFORM_IMAGE_LOCATION_H_
#define NUMNORM_PLATFORM_IMAGE_LOCATION_H_

#include <cstdint>

namespace numnorm::platform {

/// Where the program image lies in memory, and where the program file
/// says it lies: the base it was linked for (0 to count from the image's
/// start instead).
struct LoadedImage {
  std::uintptr_t loadedBase;
  std::uintptr_t size;
  std::uintptr_t linkedBase;
};

/// An address inside the image becomes the one it has in the program
/// file: the linked base plus its offset from where the image was loaded.
/// Any other address stays as it is. Only the low 32 bits are kept, and 0
/// becomes 1, since 0 would mean no failure.
constexpr std::uint32_t ImageCodeLocation(std::uintptr_t address,
                                          const LoadedImage& image) {
  if (address >= image.loadedBase && address - image.loadedBase < image.size) {
    address = image.linkedBase + (address - image.loadedBase);
  }
  auto location = static_cast<std::uint32_t>(address);
  return location != 0 ? location : 1;
}

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_IMAGE_LOCATION_H_
