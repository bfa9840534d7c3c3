#include "conversion/line_normaliser.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NUMNORM_BLOCKS 1
#endif

namespace numnorm {

namespace {

constexpr unsigned IsDigit(unsigned char byte) { return DigitMap[byte] != ' '; }

// The line is normalised in two passes, both in place and without a branch
// that depends on the data, so that lines full of short numbers cost no
// more than lines of long ones.
//
// The first pass, left to right, keeps every digit and the first separator
// after each digit group, as a space; all other bytes are dropped. The kept
// bytes never outrun the bytes read, so they are written over the line
// itself. The pass also counts the digit groups and the one-digit groups
// 1 to 9 ("short" groups).
struct PackState {
  std::size_t read = 0;
  std::size_t written = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  unsigned previousDigit = 0;  // the byte before read was a digit
};

void PackBytes(unsigned char* text, std::size_t size, PackState& state) {
  PackState s = state;
  for (; s.read < size; ++s.read) {
    unsigned char byte = text[s.read];
    unsigned digit = IsDigit(byte);
    unsigned nextDigit = s.read + 1 < size ? IsDigit(text[s.read + 1]) : 0;
    unsigned start = digit & (s.previousDigit ^ 1);
    s.groups += start;
    s.shortGroups += start & (nextDigit ^ 1) & (byte != '0');
    text[s.written] = DigitMap[byte];
    s.written += digit | s.previousDigit;
    s.previousDigit = digit;
  }
  state = s;
}

// The second pass, right to left, moves the packed line to its final place
// and writes a "0" before every short group, when the line holds two groups
// or more. Everything from `from` on has been taken, everything from `to`
// on is finished, and to - from is the number of zeros still to come: the
// pass ends when it is 0, since the bytes before `from` are then in place.
struct PrefixState {
  std::size_t from;
  std::size_t to;
  unsigned rightDigit = 0;  // the byte at `from` is a digit
};

void PrefixBytes(unsigned char* text, PrefixState& state) {
  PrefixState s = state;
  while (s.from != s.to) {
    unsigned char byte = text[--s.from];
    text[--s.to] = byte;
    unsigned char left = s.from != 0 ? text[s.from - 1] : ' ';
    // Only digits and spaces are left, so a byte above "0" is 1 to 9.
    unsigned zero = (byte > '0') & (left == ' ') & (s.rightDigit ^ 1);
    if (s.from == 0) {
      if (zero) text[--s.to] = '0';
      break;
    }
    // The "0" or, where none is due, the left byte itself: the place is
    // either taken later or, when no zero is left to come, its own byte.
    text[s.to - 1] = zero ? '0' : left;
    s.to -= zero;
    s.rightDigit = byte != ' ';
  }
  state = s;
}

#if NUMNORM_BLOCKS
// The same passes 16 and 8 bytes at a time, on processors with SSE4.2 and
// POPCNT (chosen when the program runs; the byte passes finish the line).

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

// Lines up to this length take the zero prefixes left to right, from a
// copy on the stack; below 16 bytes, the byte pass is quicker.
constexpr std::size_t kShortLine = 1024;

bool HasBlockInstructions() {
  static const bool available =
      __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt");
  return available;
}

// Each block is loaded before anything is stored, and the stores (8 bytes
// at `written`, which is at most `read`) stay inside the bytes loaded.
__attribute__((target("sse4.2,popcnt"))) void PackBlocks(unsigned char* text,
                                                       std::size_t size,
                                                       PackState& state) {
  PackState s = state;
  const __m128i bias = _mm_set1_epi8(0x50);  // "0".."9" to the lowest values
  const __m128i limit = _mm_set1_epi8(static_cast<char>(0x8A));
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  for (; s.read + 16 < size; s.read += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + s.read));
    __m128i isDigit = _mm_cmplt_epi8(_mm_add_epi8(block, bias), limit);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
    unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
    unsigned before = ((digits << 1) | s.previousDigit) & 0xFFFF;
    unsigned after = (digits >> 1) | (IsDigit(text[s.read + 16]) << 15);
    unsigned starts = digits & ~before;
    s.groups += static_cast<unsigned>(__builtin_popcount(starts));
    s.shortGroups += static_cast<unsigned>(__builtin_popcount(starts & ~after & ~zeros));

    unsigned keep = digits | before;
    __m128i mapped = _mm_blendv_epi8(space, block, isDigit);
    __m128i low = _mm_shuffle_epi8(
        mapped, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress[keep & 0xFF].data())));
    __m128i high = _mm_shuffle_epi8(
        _mm_srli_si128(mapped, 8),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress[keep >> 8].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), low);
    s.written += static_cast<unsigned>(__builtin_popcount(keep & 0xFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.written), high);
    s.written += static_cast<unsigned>(__builtin_popcount(keep >> 8));
    s.previousDigit = digits >> 15;
  }
  state = s;
}

// Takes 8 bytes at a time and stores 16 that end at `to`. The store may
// cover the 8 bytes below the block, which were loaded already and are
// put back after it; `from` stays at 16 or more, so nothing below the
// line is touched.
__attribute__((target("sse4.2,popcnt"))) void PrefixBlocks(unsigned char* text,
                                                         PrefixState& state) {
  PrefixState s = state;
  if (s.from < 16) return;
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 8));
  while (s.from >= 16 && s.from != s.to) {
    __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + s.from - 16));
    unsigned digits =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) & 0xFF;
    unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) & 0xFF;
    unsigned left = (digits << 1) | (text[s.from - 9] != ' ');
    unsigned right = (digits >> 1) | (s.rightDigit << 7);
    unsigned shortDigits = digits & ~left & ~right & ~zeros & 0xFF;
    __m128i expanded = _mm_shuffle_epi8(
        _mm_unpacklo_epi64(block, zero),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpand[shortDigits].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text + s.to - 16), expanded);
    s.to -= 8 + static_cast<unsigned>(__builtin_popcount(shortDigits));
    s.from -= 8;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(text + s.from - 8), below);
    s.rightDigit = digits & 1;
    block = below;
  }
  state = s;
}

// A packed line of at most kShortLine bytes: copied with a space before it
// and spaces after it, then expanded 8 bytes at a time into a second copy,
// which replaces the line.
__attribute__((target("sse4.2,popcnt"))) void PrefixShortLine(
    unsigned char* text, std::size_t packed, std::size_t finalLength) {
  alignas(16) unsigned char source[8 + kShortLine + 16];
  alignas(16) unsigned char result[2 * kShortLine + 16];
  std::memset(source, ' ', 8);
  std::memcpy(source + 8, text, packed);
  std::memset(source + 8 + packed, ' ', 16);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_set1_epi8('0');
  std::size_t written = 0;
  for (std::size_t at = 8; at < 8 + packed; at += 8) {
    __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + at));
    unsigned digits =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) & 0xFF;
    unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) & 0xFF;
    unsigned left = (digits << 1) | (source[at - 1] != ' ');
    unsigned right = (digits >> 1) | (unsigned{source[at + 8] != ' '} << 7);
    unsigned shortDigits = digits & ~left & ~right & ~zeros & 0xFF;
    __m128i expanded = _mm_shuffle_epi8(
        _mm_unpacklo_epi64(block, zero),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpandForward[shortDigits].data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result + written), expanded);
    written += 8 + static_cast<unsigned>(__builtin_popcount(shortDigits));
  }
  std::memcpy(text, result, finalLength);
}
#endif

}  // namespace

void NormaliseLine(std::string& line) {
  const std::size_t size = line.size();
  PackState pack;
#if NUMNORM_BLOCKS
  const bool blocks = HasBlockInstructions();
  if (blocks) {
    // Separators after the line change nothing; where the line has room
    // for a block of them, the blocks reach its end.
    std::size_t reach = size;
    if (line.capacity() - size >= 16) {
      line.append(16, ' ');
      reach += 16;
    }
    PackBlocks(reinterpret_cast<unsigned char*>(line.data()), reach, pack);
  }
#endif
  auto* text = reinterpret_cast<unsigned char*>(line.data());
  PackBytes(text, size, pack);
  // A separator after the last group left a space at the end.
  std::size_t packed = pack.written - (pack.written != 0 && !pack.previousDigit);
  line.resize(packed);
  if (pack.groups < 2 || pack.shortGroups == 0) return;

  // Within the line's old length unless the line was all digit groups.
  line.resize(packed + pack.shortGroups);
  text = reinterpret_cast<unsigned char*>(line.data());
#if NUMNORM_BLOCKS
  if (blocks && packed >= 16 && packed <= kShortLine) {
    PrefixShortLine(text, packed, packed + pack.shortGroups);
    return;
  }
#endif
  PrefixState prefix{packed, packed + pack.shortGroups};
#if NUMNORM_BLOCKS
  if (blocks) PrefixBlocks(text, prefix);
#endif
  PrefixBytes(text, prefix);
}

}  // namespace numnorm
