// The line normaliser: one raw line in, its canonical list of numbers out.
#ifndef NUMNORM_CONVERSION_LINE_NORMALISER_H_
#define NUMNORM_CONVERSION_LINE_NORMALISER_H_

#include <array>
#include <cstddef>

#include "textio/line.h"

namespace numnorm {

/// Every byte's image: the ten digits map to themselves, every other byte
/// value to a space. Nothing else is a character class of its own.
inline constexpr std::array<unsigned char, 256> DigitMap = [] {
  std::array<unsigned char, 256> map{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    map[byte] = byte >= '0' && byte <= '9' ? static_cast<unsigned char>(byte)
                                           : static_cast<unsigned char>(' ');
  }
  return map;
}();

/// Rewrites line in place into its canonical form: the digit groups of the
/// line in their order, separated by single spaces, with no space at either
/// end; when the line holds two or more groups, every group that is a single
/// digit 1 to 9 gets a leading "0". A line without digits becomes empty.
/// Linear in the line's length; grows the line only for the inserted zeros.
void NormaliseLine(Line& line);

}  // namespace numnorm

#endif  // NUMNORM_CONVERSION_LINE_NORMALISER_H_
