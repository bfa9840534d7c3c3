#include "conversion/line_normaliser.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace numnorm {

namespace {

// Bytes of room that the block-wise passes want after the line, and the
// length from which a line is not moved to a larger block to get them.
constexpr std::size_t kPadding = 32;
constexpr std::size_t kLongLine = 65536;

constexpr bool IsDigit(unsigned char byte) { return DigitMap[byte] != ' '; }

// The first pass packs the digit groups to the front of the line, one space
// between two groups, and counts the groups and the one-digit groups 1 to 9.
// The packed line is never longer than what has been read, so the pass
// works in place; its state carries over from one stretch to the next.
struct Packer {
  unsigned char* text;
  std::size_t packed = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  std::size_t groupLength = 0;  // 0 between groups
  unsigned char groupFirst = 0;

  void EndGroup() {
    shortGroups += groupLength == 1 && groupFirst != '0';
    groupLength = 0;
  }

  // Takes the bytes from source, which holds the line's bytes from some
  // position on (possibly a copy of them); writes only at packed.
  void PackBytes(const unsigned char* source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      unsigned char byte = source[i];
      if (IsDigit(byte)) {
        if (groupLength == 0) {
          if (groups++ != 0) text[packed++] = ' ';
          groupFirst = byte;
        }
        text[packed++] = byte;
        ++groupLength;
      } else if (groupLength != 0) {
        EndGroup();
      }
    }
  }

#if defined(__SSE2__)
  // One bit per byte of block: set for the ten digits.
  static unsigned DigitMask(__m128i block) {
    // '0'..'9' move to 0x80..0x89, the lowest signed values.
    __m128i shifted = _mm_add_epi8(block, _mm_set1_epi8(0x50));
    __m128i digits = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x8A)));
    return static_cast<unsigned>(_mm_movemask_epi8(digits));
  }

  // Packs 16 bytes at a time while 32 of the limit remain, and gives the
  // position where the rest starts; the 16 bytes from there are in rest.
  // Runs of digits are copied with 16-byte stores, which may reach 15 bytes
  // past the run but never past the next block; every block is loaded into
  // a register before any store can reach it, and runs are copied from a
  // copy of the blocks.
  std::size_t PackBlocks(std::size_t size, unsigned char* rest) {
    std::size_t read = 0;
    if (size < 32) return read;
    alignas(16) unsigned char window[32];
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    for (; read + 32 <= size; read += 16) {
      __m128i current = next;
      next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + read + 16));
      unsigned digits = DigitMask(current);
      if (digits == 0) {
        if (groupLength != 0) EndGroup();
        continue;
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(window), current);
      _mm_store_si128(reinterpret_cast<__m128i*>(window + 16), next);
      unsigned at = 0;
      for (;;) {
        unsigned ahead = digits >> at;
        if (groupLength == 0) {
          if (ahead == 0) break;  // separators to the end of the block
          at += static_cast<unsigned>(__builtin_ctz(ahead));
          ahead = digits >> at;
          if (groups++ != 0) text[packed++] = ' ';
          groupFirst = window[at];
        }
        // The digits from at on; ~ahead has a bit set at 16 - at at the latest.
        unsigned run = static_cast<unsigned>(__builtin_ctz(~ahead));
        if (run != 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(text + packed),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at)));
          packed += run;
          groupLength += run;
          at += run;
        }
        if (at == 16) break;  // the group may go on in the next block
        EndGroup();
      }
    }
    // Up to 15 bytes past the last block may have been written over; the
    // rest starts from the copy in the register.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), next);
    return read;
  }
#endif
};

// The second pass moves the packed line to the right, from its end to its
// start, and puts a "0" before every one-digit group 1 to 9. Everything at
// or after from has been taken and everything at or after to is finished;
// to - from is the number of zeros still to come, and the pass is done when
// it is 0. Writes never reach below from.
struct ZeroPrefixer {
  unsigned char* text;
  std::size_t from;
  std::size_t to;
  unsigned char right = ' ';  // the byte that stood at from; a space at the end

  // Moves one byte. The digits and spaces that remain are all there is, so
  // a byte above '0' is a digit 1 to 9.
  void Step() {
    unsigned char byte = text[--from];
    unsigned char left = from != 0 ? text[from - 1] : ' ';
    text[--to] = byte;
    if (byte > '0' && left == ' ' && right == ' ') text[--to] = '0';
    right = byte;
  }

#if defined(__SSE2__)
  // Moves 16 bytes at a time while 16 remain.
  void PrefixBlocks() {
    alignas(16) unsigned char window[48];  // 16 of room, the block, its right
    alignas(16) unsigned char expanded[48];
    const __m128i space = _mm_set1_epi8(' ');
    while (from != to && from >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from - 16));
      _mm_store_si128(reinterpret_cast<__m128i*>(window + 16), block);
      window[15] = from > 16 ? text[from - 17] : ' ';
      window[32] = right;
      __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 15));
      __m128i rightOf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 17));
      __m128i shortDigits = _mm_and_si128(
          _mm_cmpgt_epi8(block, _mm_set1_epi8('0')),
          _mm_and_si128(_mm_cmpeq_epi8(left, space), _mm_cmpeq_epi8(rightOf, space)));
      unsigned shorts = static_cast<unsigned>(_mm_movemask_epi8(shortDigits));
      if (shorts == 0) {
        // The 16-byte store stays at or above from - 16.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text + to - 16), block);
        to -= 16;
        from -= 16;
        right = window[16];
        continue;
      }
      if (to - from < 8) {
        // Too few zeros left for the wide store of the grown block.
        for (int i = 0; i < 16; ++i) Step();
        continue;
      }
      // Grow the block into expanded, right-aligned at 48, stretch by
      // stretch from the right; each 16-byte store covers its stretch and
      // scraps below it that the next stretch overwrites.
      unsigned stretchEnd = 16;
      unsigned end = 48;
      while (shorts != 0) {
        unsigned digit = 31u - static_cast<unsigned>(__builtin_clz(shorts));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(expanded + end - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + stretchEnd)));
        end -= stretchEnd - digit;
        expanded[--end] = '0';
        stretchEnd = digit;
        shorts &= ~(1u << digit);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(expanded + end - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + stretchEnd)));
      end -= stretchEnd;
      // 16 + k bytes (k at most 8) from expanded + end; the two stores
      // reach 24 bytes below to, which stays at or above from - 16 because
      // at least 8 zeros are still to come.
      std::size_t grown = 48 - end;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + to - 16),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(expanded + 32)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(text + to - 24),
                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(expanded + 24)));
      to -= grown;
      from -= 16;
      right = window[16];
    }
  }
#endif
};

}  // namespace

void NormaliseLine(std::string& line) {
  auto* text = reinterpret_cast<unsigned char*>(line.data());
  const std::size_t size = line.size();

  Packer packer{text};
  std::size_t read = 0;
#if defined(__SSE2__)
  // With 32 NUL bytes (separators) after the line, every byte of the line
  // goes through the blocks. A long line that has no room for them in its
  // capacity is not moved for them: its last bytes take the byte-wise way.
  std::size_t limit = size;
  if (line.capacity() - size >= kPadding || size < kLongLine) {
    line.resize(size + kPadding);
    text = reinterpret_cast<unsigned char*>(line.data());
    packer.text = text;
    limit = size + kPadding - 1;
  }
  unsigned char rest[16];
  read = packer.PackBlocks(limit, rest);
  if (read != 0 && read < size) {
    std::size_t count = size - read < 16 ? size - read : 16;
    packer.PackBytes(rest, count);
    read += count;
  }
  if (read > size) read = size;
#endif
  packer.PackBytes(text + read, size - read);
  if (packer.groupLength != 0) packer.EndGroup();

  const std::size_t packed = packer.packed;
  const std::size_t shortGroups = packer.shortGroups;
  if (packer.groups < 2 || shortGroups == 0) {
    line.resize(packed);
    return;
  }

  // Second pass, right to left: open a place for each zero. The growth is
  // within the line's old length unless the line was all digit groups.
  line.resize(packed);
  line.resize(packed + shortGroups);
  ZeroPrefixer prefixer{reinterpret_cast<unsigned char*>(line.data()), packed,
                        packed + shortGroups};
#if defined(__SSE2__)
  prefixer.PrefixBlocks();
#endif
  while (prefixer.from != prefixer.to) prefixer.Step();
}

}  // namespace numnorm
