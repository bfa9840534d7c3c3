// The SSE4.2 form, on processors with SSE4.2 and POPCNT: the byte form's
// two passes, the first 16 bytes at a time over the whole line, the second
// 8 bytes at a time as long as 16 bytes are left before it; the byte form's
// second pass finishes the line's first few bytes.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "conversion/line_forms.h"

#define NUMNORM_SSE42_SETS(FIRST, NEXT) \
  FIRST("ssse3") NEXT("sse4.1") NEXT("sse4.2") NEXT("popcnt")
#define NUMNORM_SSE42_TARGET NUMNORM_TARGET(NUMNORM_SSE42_SETS)

namespace numnorm::line_forms {

namespace {

// A vector finds its digits in one signed comparison: adding kDigitBias
// moves "0" to "9" to the lowest signed byte values, below kDigitLimit.
constexpr char kDigitBias = static_cast<char>(0x80 - '0');
constexpr char kDigitLimit = static_cast<char>(0x80 + 10);

// For each 8-bit mask, the byte indices of its set bits, in order.
constexpr auto kCompress = [] {
  std::array<std::array<unsigned char, 8>, 256> table{};
  for (std::size_t mask = 0; mask < 256; ++mask) {
    std::size_t at = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (mask >> bit & 1) table[mask][at++] = static_cast<unsigned char>(bit);
    }
    while (at < 8) table[mask][at++] = 0x80;
  }
  return table;
}();

// For each 8-bit mask of short digits, the 8 bytes with a "0" (index 8)
// before each marked one, right-aligned in 16.
constexpr auto kExpand = [] {
  std::array<std::array<unsigned char, 16>, 256> table{};
  for (std::size_t mask = 0; mask < 256; ++mask) {
    std::size_t at = 16;
    for (int bit = 7; bit >= 0; --bit) {
      table[mask][--at] = static_cast<unsigned char>(bit);
      if (mask >> bit & 1) table[mask][--at] = 8;
    }
    while (at > 0) table[mask][--at] = 0x80;
  }
  return table;
}();

// The first pass over the bytes before size, which must be the line's with
// 16 spaces after it (the spaces are separators, which change nothing).
// Each vector is loaded before anything is stored, and the stores (8 bytes
// at `written`, which is at most `read`) stay inside the bytes loaded.
NUMNORM_SSE42_TARGET void PackVectors(unsigned char* text, std::size_t size,
                                      PackState& state) {
  PackState s = state;
  const __m128i bias = _mm_set1_epi8(kDigitBias);
  const __m128i limit = _mm_set1_epi8(kDigitLimit);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  for (; s.read + 16 < size; s.read += 16) {
    __m128i vector =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s.read));
    __m128i isDigit = _mm_cmplt_epi8(_mm_add_epi8(vector, bias), limit);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
    unsigned zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, zero)));
    unsigned before = ((digits << 1) | s.previousDigit) & 0xFFFF;
    unsigned after = (digits >> 1) | (IsDigit(text[s.read + 16]) << 15);
    unsigned starts = digits & ~before;
    s.groups += static_cast<unsigned>(__builtin_popcount(starts));
    s.shortGroups +=
        static_cast<unsigned>(__builtin_popcount(starts & ~after & ~zeros));

    unsigned keep = digits | before;
    __m128i mapped = _mm_blendv_epi8(space, vector, isDigit);
    // Each half's kept bytes packed to its front, 8 bytes stored.
    __m128i low = _mm_shuffle_epi8(
        mapped, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                    kCompress[keep & 0xFF].data())));
    __m128i high = _mm_shuffle_epi8(
        _mm_srli_si128(mapped, 8),
        _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(kCompress[keep >> 8].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), low);
    s.written += static_cast<unsigned>(__builtin_popcount(keep & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), high);
    s.written += static_cast<unsigned>(__builtin_popcount(keep >> 8));
    s.previousDigit = digits >> 15;
  }
  state = s;
}

// The second pass, 8 bytes at a time as long as 16 are left before `from`:
// each 8 bytes go to a store of 16 that ends at `to`. The store may cover
// the 8 bytes below the vector, which were loaded already and are put back
// after it; nothing below the line is touched.
NUMNORM_SSE42_TARGET void PrefixVectors(unsigned char* text,
                                        PrefixState& state) {
  PrefixState s = state;
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i space = _mm_set1_epi8(' ');
  if (s.from < 16) return;
  // Each vector after the first is the 8 bytes below the one before, kept,
  // so that no load waits on a store.
  __m128i vector =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 8));
  while (s.from >= 16 && s.from != s.to) {
    __m128i below =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 16));
    unsigned digits = ~static_cast<unsigned>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(vector, space))) &
                      0xFF;
    unsigned zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, zero))) &
        0xFF;
    unsigned left = (digits << 1) | (text[s.from - 9] != ' ');
    unsigned right = (digits >> 1) | (s.rightDigit << 7);
    unsigned shortDigits = digits & ~left & ~right & ~zeros & 0xFF;
    __m128i expanded = _mm_shuffle_epi8(
        _mm_unpacklo_epi64(vector, zero),
        _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(kExpand[shortDigits].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + s.to - 16), expanded);
    s.to -= 8 + static_cast<unsigned>(__builtin_popcount(shortDigits));
    s.from -= 8;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.from - 8), below);
    s.rightDigit = digits & 1;
    vector = below;
  }
  state = s;
}

}  // namespace

bool HaveSse42() {
  // False only on a processor without them, where coverage is not measured.
  return NUMNORM_RUNS(NUMNORM_SSE42_SETS);  // GCOVR_EXCL_BR_LINE: as said
}

void NormaliseSse42(Line& line) {
  const std::size_t size = line.size();
  // Separators after the line change nothing: 16 of them in its slack let
  // the vectors reach its end.
  static_assert(Line::kSlack >= 16);
  std::memset(line.data() + size, ' ', 16);
  PackState pack;
  PackVectors(line.data(), size + 16, pack);
  PrefixState prefix;
  if (!PrepareZeros(line, pack, prefix)) return;
  PrefixVectors(line.data(), prefix);
  PrefixBytes(line.data(), prefix);
}

}  // namespace numnorm::line_forms
