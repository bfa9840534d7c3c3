// Inside the line normaliser: the state its two passes carry from the vector
// passes to the byte passes, and the vector passes themselves. On x86 the
// build compiles line_passes-sse42.cpp, which defines them, and sets
// NUMNORM_VECTOR_PASSES; elsewhere there is no vector file. On x86-64 (not
// for Windows, see CMakeLists.txt) it also compiles line_passes-avx512.cpp, the
// one pass for lines under kWideLimit, and sets NUMNORM_WIDE_PASS.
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
// NOLINTNEXTLINE(readability-identifier-naming): the variable's name above
inline constexpr bool haveVectorPasses = false;
inline void PackVectors(unsigned char*, std::size_t, PackState&) {}
inline void PrefixVectors(unsigned char*, PrefixState&) {}
#endif

/// Lines shorter than this and of kVectorBytes or more go to the one pass
/// where the processor has it, and where their storage has WideRoom.
inline constexpr std::size_t kWideLimit = 256;

/// The most that the one pass stores for a line of `size` bytes: every
/// byte, the separator after the line, and a "0" for every 2 of these.
constexpr std::size_t WideRoom(std::size_t size) {
  return size + 1 + (size + 1) / 2;
}

#if NUMNORM_WIDE_PASS
/// Whether this processor runs NormaliseWide: AVX-512 with VBMI2, and
/// BMI2. Known once the program runs; until then false.
extern const bool haveWidePass;

/// The whole normaliser in one pass, for a line of kVectorBytes to
/// kWideLimit - 1 bytes whose capacity is WideRoom(size) or more.
void NormaliseWide(Line& line);
#else
// NOLINTNEXTLINE(readability-identifier-naming): the variable's name above
inline constexpr bool haveWidePass = false;
inline void NormaliseWide(Line&) {}
#endif

}  // namespace numnorm::line_passes

#endif  // NUMNORM_CONVERSION_LINE_PASSES_H_
