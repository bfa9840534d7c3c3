// Inside the line normaliser: the state its two passes carry from the vector
// passes to the byte passes, and the vector passes themselves. The build
// picks the file that defines them: line_normaliser_vectors-x86.cpp on x86
// processors, line_normaliser_vectors-portable.cpp everywhere else.
#ifndef NUMNORM_CONVERSION_LINE_NORMALISER_VECTORS_H_
#define NUMNORM_CONVERSION_LINE_NORMALISER_VECTORS_H_

#include <cstddef>

#include "conversion/line_normaliser.h"

namespace numnorm::line_passes {

/// 1 for a byte that DigitMap keeps, 0 for one it makes a space.
constexpr unsigned IsDigit(unsigned char byte) { return DigitMap[byte] != ' '; }

/// The first pass, left to right: bytes before `read` have been taken,
/// bytes before `written` are packed.
struct PackState {
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  unsigned previousDigit = 0;  // the byte before read was a digit
};

/// The second pass, right to left: everything from `from` on has been
/// taken, everything from `to` on is finished, and to - from is the number
/// of zeros still to come.
struct PrefixState {
  std::size_t from;
  std::size_t to;
  unsigned rightDigit = 0;  // the byte at `from` is a digit
};

/// The bytes of one vector.
inline constexpr std::size_t kVectorBytes = 16;

/// Whether this processor runs the vector passes below. Known once the
/// program runs; until then false, which leaves all work to the byte
/// passes. The vector passes are called only when it is true.
extern const bool haveVectorPasses;

/// Packs the bytes before size (which may run past the line into spaces
/// after it) a 16-byte vector at a time, from state.read on, as long as a
/// byte follows the vector; the byte pass finishes the line.
void PackVectors(unsigned char* text, std::size_t size, PackState& state);

/// Takes the second pass as far as whole vectors go; the byte pass finishes
/// it.
void PrefixVectors(unsigned char* text, PrefixState& state);

/// The longest line that NormaliseVectorLine takes: with a space after it,
/// it fits one vector.
inline constexpr std::size_t kVectorLine = 15;

/// Normalises a line of at most kVectorLine bytes in place, both passes in
/// one vector, and gives the result's length. Reads one vector at line and
/// writes two (the line's slack covers them).
std::size_t NormaliseVectorLine(unsigned char* line, std::size_t size);

}  // namespace numnorm::line_passes

#endif  // NUMNORM_CONVERSION_LINE_NORMALISER_VECTORS_H_
