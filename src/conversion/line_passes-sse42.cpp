// The normaliser's two passes 16 and 8 bytes at a time, on processors with
// SSE4.2 and POPCNT (checked when the program runs; on others the byte
// passes do all the work).
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "conversion/line_passes.h"

namespace numnorm::line_passes {

namespace {

// The digits, as DigitMap has them: the lowest, and how many follow it.
constexpr int kFirstDigit = [] {
  int byte = 0;
  while (!IsDigit(static_cast<unsigned char>(byte))) ++byte;
  return byte;
}();
constexpr int kDigitCount = [] {
  int count = 0;
  for (int byte = 0; byte < 256; ++byte)
    count += static_cast<int>(IsDigit(static_cast<unsigned char>(byte)));
  return count;
}();

// A vector finds its digits in one signed comparison: adding kDigitBias
// moves the digits to the lowest signed byte values, below kDigitLimit.
constexpr unsigned char kDigitBias =
    static_cast<unsigned char>(0x80 - kFirstDigit);
constexpr unsigned char kDigitLimit =
    static_cast<unsigned char>(0x80 + kDigitCount);

// The comparison as one byte of a vector makes it.
constexpr bool IsDigitInVector(unsigned char byte) {
  return static_cast<signed char>(static_cast<unsigned char>(
             byte + kDigitBias)) < static_cast<signed char>(kDigitLimit);
}

constexpr bool VectorDigitsAreDigitMapDigits() {
  for (int byte = 0; byte < 256; ++byte) {
    auto value = static_cast<unsigned char>(byte);
    if (IsDigitInVector(value) != (IsDigit(value) != 0)) return false;
  }
  return true;
}
static_assert(VectorDigitsAreDigitMapDigits());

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

// The low 8 bytes of a packed vector (digits and spaces), one bit per byte.
struct Marks {
  unsigned digits;
  unsigned shortDigits;  // the digits 1 to 9 with no digit either side
};

// leftDigit and rightDigit: whether the bytes just before and just after
// the 8 are digits.
__attribute__((target("sse4.2,popcnt"))) inline Marks MarkShortDigits(
    __m128i vector, unsigned leftDigit, unsigned rightDigit) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  unsigned digits =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, space))) &
      0xFF;
  unsigned zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, zero))) &
      0xFF;
  unsigned left = (digits << 1) | leftDigit;
  unsigned right = (digits >> 1) | (rightDigit << 7);
  return {digits, digits & ~left & ~right & ~zeros & 0xFF};
}

}  // namespace

extern const bool haveVectorPasses = [] {
  // Runs among the constructors, perhaps before the one that fills in
  // what __builtin_cpu_supports reads.
  __builtin_cpu_init();
  // GCOVR_EXCL_BR_START: false only on a processor without SSE4.2.
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
  // GCOVR_EXCL_BR_STOP
}();

// Each vector is loaded before anything is stored, and the stores (8 bytes
// at `written`, which is at most `read`) stay inside the bytes loaded.
__attribute__((target("sse4.2,popcnt"))) void PackVectors(unsigned char* text,
                                                          std::size_t size,
                                                          PackState& state) {
  PackState s = state;
  const __m128i bias = _mm_set1_epi8(static_cast<char>(kDigitBias));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(kDigitLimit));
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

// Takes 16 bytes at a time, as long as 24 are left before `from`, and
// then 8 at a time, as long as 16 are; each 8 bytes go to a store of 16
// that ends at `to`. The stores may cover the 8 bytes below the vector,
// which were loaded already and are put back after it; nothing below the
// line is touched.
__attribute__((target("sse4.2,popcnt"))) void PrefixVectors(
    unsigned char* text, PrefixState& state) {
  PrefixState s = state;
  if (s.from < 16) return;
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i space = _mm_set1_epi8(' ');
  // Each vector after the first is the 8 bytes below it, kept, and 8 more
  // loaded from where no store has been, so that no load waits on a store.
  __m128i vector =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s.from - 16));
  while (s.from >= 24 && s.from != s.to) {
    __m128i below =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 24));
    unsigned digits = ~static_cast<unsigned>(
                          _mm_movemask_epi8(_mm_cmpeq_epi8(vector, space))) &
                      0xFFFF;
    unsigned zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(vector, zero)));
    unsigned left = (digits << 1) | (text[s.from - 17] != ' ');
    unsigned right = (digits >> 1) | (s.rightDigit << 15);
    unsigned shortDigits = digits & ~left & ~right & ~zeros;
    unsigned high = shortDigits >> 8;
    unsigned low = shortDigits & 0xFF;
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(text + s.to - 16),
        _mm_shuffle_epi8(_mm_unpackhi_epi64(vector, zero),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             kExpand[high].data()))));
    s.to -= 8 + static_cast<unsigned>(__builtin_popcount(high));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(text + s.to - 16),
        _mm_shuffle_epi8(_mm_unpacklo_epi64(vector, zero),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             kExpand[low].data()))));
    s.to -= 8 + static_cast<unsigned>(__builtin_popcount(low));
    s.from -= 16;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.from - 8), below);
    s.rightDigit = digits & 1;
    if (s.from < 24) break;
    vector = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 16)),
        below);
  }
  if (s.from < 16) {
    state = s;
    return;
  }
  vector = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 8));
  while (s.from >= 16 && s.from != s.to) {
    __m128i below =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 16));
    Marks marks =
        MarkShortDigits(vector, text[s.from - 9] != ' ', s.rightDigit);
    __m128i expanded =
        _mm_shuffle_epi8(_mm_unpacklo_epi64(vector, zero),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             kExpand[marks.shortDigits].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + s.to - 16), expanded);
    s.to -= 8 + static_cast<unsigned>(__builtin_popcount(marks.shortDigits));
    s.from -= 8;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.from - 8), below);
    s.rightDigit = marks.digits & 1;
    vector = below;
  }
  state = s;
}

}  // namespace numnorm::line_passes
