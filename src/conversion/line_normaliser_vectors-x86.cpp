// The normaliser's two passes 16 and 8 bytes at a time, on processors with
// SSE4.2 and POPCNT (checked when the program runs; on others, and at the
// end of every line, the byte passes do the work).
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "conversion/line_normaliser_vectors.h"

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
    count += IsDigit(static_cast<unsigned char>(byte));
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
  for (int mask = 0; mask < 256; ++mask) {
    int at = 0;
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
  for (int mask = 0; mask < 256; ++mask) {
    int at = 16;
    for (int bit = 7; bit >= 0; --bit) {
      table[mask][--at] = static_cast<unsigned char>(bit);
      if (mask >> bit & 1) table[mask][--at] = 8;
    }
    while (at > 0) table[mask][--at] = 0x80;
  }
  return table;
}();

// The same with the "0" before each marked byte, left-aligned.
constexpr auto kExpandForward = [] {
  std::array<std::array<unsigned char, 16>, 256> table{};
  for (int mask = 0; mask < 256; ++mask) {
    int at = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (mask >> bit & 1) table[mask][at++] = 8;
      table[mask][at++] = static_cast<unsigned char>(bit);
    }
    while (at < 16) table[mask][at++] = 0x80;
  }
  return table;
}();

// Shuffles that move a vector's bytes up (to higher addresses) or down by 0
// to 16 places, with zero bytes shifted in.
constexpr auto kShiftUp = [] {
  std::array<std::array<unsigned char, 16>, 17> table{};
  for (int by = 0; by <= 16; ++by) {
    for (int at = 0; at < 16; ++at) {
      table[by][at] = at >= by ? static_cast<unsigned char>(at - by) : 0x80;
    }
  }
  return table;
}();
constexpr auto kShiftDown = [] {
  std::array<std::array<unsigned char, 16>, 17> table{};
  for (int by = 0; by <= 16; ++by) {
    for (int at = 0; at < 16; ++at) {
      table[by][at] = at + by < 16 ? static_cast<unsigned char>(at + by) : 0x80;
    }
  }
  return table;
}();

// Packed lines up to this length take the zero prefixes left to right,
// from a copy on the stack; longer ones in place from the right. A packed
// line of fewer than 16 bytes is left to the byte pass (the pass in place
// reads the 16 bytes below `from`; the copy keeps the same bound).
constexpr std::size_t kShortLine = 1024;

// The bytes of a vector that `keep` marks, each half packed to the front
// of a vector of its own; the bytes after them are left undefined.
struct PackedHalves {
  __m128i low;
  __m128i high;
};
__attribute__((target("sse4.2"))) inline PackedHalves PackHalves(
    __m128i bytes, unsigned keep) {
  return {
      _mm_shuffle_epi8(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                                  kCompress[keep & 0xFF].data()))),
      _mm_shuffle_epi8(_mm_srli_si128(bytes, 8),
                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(
                           kCompress[keep >> 8].data())))};
}

}  // namespace

extern const bool haveVectorPasses = [] {
  // Runs among the constructors, perhaps before the one that fills in
  // what __builtin_cpu_supports reads.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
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
    PackedHalves packed = PackHalves(mapped, keep);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), packed.low);
    s.written += static_cast<unsigned>(__builtin_popcount(keep & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), packed.high);
    s.written += static_cast<unsigned>(__builtin_popcount(keep >> 8));
    s.previousDigit = digits >> 15;
  }
  state = s;
}

namespace {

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

// Takes 8 bytes at a time and stores 16 that end at `to`. The store may
// cover the 8 bytes below the vector, which were loaded already and are
// put back after it; `from` starts and stays at 16 or more, so nothing
// below the line is touched.
__attribute__((target("sse4.2,popcnt"))) void PrefixVectorsInPlace(
    unsigned char* text, PrefixState& state) {
  PrefixState s = state;
  const __m128i zero = _mm_set1_epi8('0');
  __m128i vector =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 8));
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

// A packed line of at most kShortLine bytes: copied with a space before it
// and spaces after it, then expanded 8 bytes at a time into a second copy,
// which replaces the line.
__attribute__((target("sse4.2,popcnt"))) void PrefixVectorsFromACopy(
    unsigned char* text, std::size_t packed, std::size_t finalLength) {
  alignas(16) unsigned char source[8 + kShortLine + 16];
  alignas(16) unsigned char result[2 * kShortLine + 16];
  std::memset(source, ' ', 8);
  std::memcpy(source + 8, text, packed);
  std::memset(source + 8 + packed, ' ', 16);
  const __m128i zero = _mm_set1_epi8('0');
  std::size_t written = 0;
  for (std::size_t at = 8; at < 8 + packed; at += 8) {
    __m128i vector =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + at));
    Marks marks =
        MarkShortDigits(vector, source[at - 1] != ' ', source[at + 8] != ' ');
    __m128i expanded =
        _mm_shuffle_epi8(_mm_unpacklo_epi64(vector, zero),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             kExpandForward[marks.shortDigits].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result + written), expanded);
    written += 8 + static_cast<unsigned>(__builtin_popcount(marks.shortDigits));
  }
  std::memcpy(text, result, finalLength);
}

// A vector's bytes in the order of a shuffle table's entry.
__attribute__((target("sse4.2"))) inline __m128i Shuffle(
    __m128i bytes, const std::array<unsigned char, 16>& order) {
  return _mm_shuffle_epi8(
      bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(order.data())));
}

// A vector's bytes before `count`, spaces from there on.
__attribute__((target("sse4.2"))) inline __m128i BytesBefore(
    __m128i bytes, std::size_t count) {
  const __m128i index =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_blendv_epi8(
      _mm_set1_epi8(' '), bytes,
      _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(count))));
}

}  // namespace

// A short line in one vector, both passes in registers: the line with
// spaces after it, so that its last group is followed by a separator and
// every byte of the vector is a byte of the line or a space. No branch
// depends on the line, and the result is stored as two whole vectors.
__attribute__((target("sse4.2,popcnt"))) std::size_t NormaliseVectorLine(
    unsigned char* line, std::size_t size) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(kDigitBias));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(kDigitLimit));
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  __m128i vector = BytesBefore(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)), size);

  // The first pass: every digit and the first separator after each group.
  __m128i isDigit = _mm_cmplt_epi8(_mm_add_epi8(vector, bias), limit);
  unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
  unsigned keep = (digits | digits << 1) & 0xFFFF;
  auto groups =
      static_cast<unsigned>(__builtin_popcount(digits & ~(digits << 1)));
  __m128i mapped = _mm_blendv_epi8(space, vector, isDigit);
  PackedHalves halves = PackHalves(mapped, keep);
  // Each half in the low 8 bytes, with zero bytes after it.
  __m128i low = _mm_move_epi64(halves.low);
  __m128i high = _mm_move_epi64(halves.high);
  __m128i packedBytes = _mm_or_si128(
      low, Shuffle(high, kShiftUp[__builtin_popcount(keep & 0xFF)]));
  // A space follows the last group inside the vector and was kept.
  std::size_t packed =
      static_cast<unsigned>(__builtin_popcount(keep)) - (groups != 0);
  __m128i text = BytesBefore(packedBytes, packed);

  // The second pass on the packed bytes: a "0" before every one-digit
  // group 1 to 9, when there are two groups or more; with none, the
  // expansion gives the packed bytes back.
  unsigned packedDigits =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, space))) &
      0xFFFF;
  unsigned zeros =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, zero)));
  unsigned shortDigits = packedDigits & ~(packedDigits << 1) &
                         ~(packedDigits >> 1) & ~zeros & 0xFFFF &
                         (0 - static_cast<unsigned>(groups >= 2));
  __m128i first = Shuffle(_mm_unpacklo_epi64(text, zero),
                          kExpandForward[shortDigits & 0xFF]);
  __m128i second =
      Shuffle(_mm_unpackhi_epi64(text, zero), kExpandForward[shortDigits >> 8]);
  // The second half's bytes start where the first half's end.
  auto split =
      8 + static_cast<unsigned>(__builtin_popcount(shortDigits & 0xFF));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line),
                   _mm_or_si128(first, Shuffle(second, kShiftUp[split])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16),
                   Shuffle(second, kShiftDown[16 - split]));
  return packed + static_cast<unsigned>(__builtin_popcount(shortDigits));
}

void PrefixVectors(unsigned char* text, PrefixState& state) {
  if (state.from < 16) return;
  if (state.from <= kShortLine) {
    // The whole pass at once: nothing is left to take or to finish.
    std::size_t packed = state.from;
    std::size_t finalLength = state.to;
    state.from = 0;
    state.to = 0;
    PrefixVectorsFromACopy(text, packed, finalLength);
    return;
  }
  PrefixVectorsInPlace(text, state);
}

}  // namespace numnorm::line_passes
