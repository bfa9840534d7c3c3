// Inside the line normaliser: the state its two passes carry from the vector
// passes to the byte passes, and the vector passes themselves. On x86 the
// build compiles line_passes-sse42.cpp, which defines them, and sets
// NUMNORM_VECTOR_PASSES; elsewhere there is no vector file.
#ifndef NUMNORM_CONVERSION_LINE_PASSES_H_
#define NUMNORM_CONVERSION_LINE_PASSES_H_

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

#if NUMNORM_VECTOR_PASSES
/// Whether this processor runs the vector passes below. Known once the
/// program runs; until then false, which leaves all work to the byte
/// passes. The vector passes are called only when it is true.
extern const bool haveVectorPasses;

/// The whole first pass a 16-byte vector at a time, from state.read on: the
/// bytes before size, which must be the line's with kVectorBytes spaces
/// after it (the spaces are separators, which change nothing).
void PackVectors(unsigned char* text, std::size_t size, PackState& state);

/// The second pass 16 and 8 bytes at a time, as long as 16 bytes or more
/// are left before `from`; the byte pass finishes it.
void PrefixVectors(unsigned char* text, PrefixState& state);
#else
// No vector passes on this processor: the byte passes take every line.
inline constexpr bool haveVectorPasses = false;
inline void PackVectors(unsigned char*, std::size_t, PackState&) {}
inline void PrefixVectors(unsigned char*, PrefixState&) {}
#endif

}  // namespace numnorm::line_passes

#endif  // NUMNORM_CONVERSION_LINE_PASSES_H_
