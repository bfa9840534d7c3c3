// The AVX-512 form, for lines of up to 255 bytes on processors with
// AVX-512 VBMI2 and BMI2: the whole line packed and prefixed at once.
//
// The line is loaded whole, as four 64-byte chunks (the bytes after its end
// read as 0, a separator), before anything is stored. Each chunk's bytes
// are then spread out with a "0" before every one of them, and a compress
// keeps, in order, every digit and the first separator after each digit
// group (as a space), and the "0" before each short group. The line's
// length decides no branch but the number of chunks taken. The result is
// stored from the line's start as it is made, with at most two bytes more
// (the separator after the last group; "0", digit and separator where the
// one group is short): a line's storage always holds them
// (Line::kLeastCapacity).
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "conversion/line_forms.h"

#define NUMNORM_AVX512_SETS(FIRST, NEXT) \
  FIRST("avx512f")                       \
  NEXT("avx512bw")                       \
  NEXT("avx512vbmi")                     \
  NEXT("avx512vbmi2")                    \
  NEXT("bmi")                            \
  NEXT("bmi2")                           \
  NEXT(                                  \
      "popcn"                            \
      "t")
#define NUMNORM_AVX512_TARGET NUMNORM_TARGET(NUMNORM_AVX512_SETS)

namespace numnorm::line_forms {

namespace {

constexpr std::size_t kChunkBytes = 64;
constexpr std::size_t kChunks = (kAvx512Longest + 1) / kChunkBytes;
static_assert(kChunks * kChunkBytes == kAvx512Longest + 1);

// The most the pass stores for a line: every byte, the separator after the
// line, and a "0" for every 2 of these.
static_assert(kAvx512Longest + 1 + (kAvx512Longest + 1) / 2 <=
              Line::kLeastCapacity);

// For half 0 and half 1 of a chunk, the permutation that gives each of its
// 32 bytes a "0" before it: byte j of the half at 2j + 1, and at 2j index
// 64, the first byte of a vector of zeros.
alignas(64) constexpr auto kSpread = [] {
  std::array<std::array<unsigned char, 64>, 2> spread{};
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t j = 0; j < 32; ++j) {
      spread[half][2 * j] = 64;
      spread[half][2 * j + 1] = static_cast<unsigned char>(32 * half + j);
    }
  }
  return spread;
}();

// Chunk `chunk` of the line, with 0 for every byte after its end. The
// load is masked: it reads no byte after the end, and a chunk wholly after
// it reads nothing (and cannot fault, wherever it is).
NUMNORM_AVX512_TARGET inline __m512i LoadChunk(const unsigned char* text,
                                               std::size_t size,
                                               std::size_t chunk) {
  std::size_t start = chunk * kChunkBytes;
  std::size_t left = size > start ? size - start : 0;
  if (left > kChunkBytes) left = kChunkBytes;
  return _mm512_maskz_loadu_epi8(
      _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)), text + start);
}

NUMNORM_AVX512_TARGET inline std::uint64_t DigitsOf(__m512i bytes) {
  return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')),
                                _mm512_set1_epi8(10));
}

// The pass over the chunks, left to right, storing from the line's start.
struct ChunkPass {
  unsigned char* text;
  std::size_t written = 0;
  std::size_t groups = 0;
  std::size_t shortGroups = 0;
  std::uint64_t leftDigit = 0;  // the byte before the chunk is a digit
};

// One chunk, its digits, and the digits of the chunk after it.
NUMNORM_AVX512_TARGET inline void TakeChunk(ChunkPass& pass, __m512i bytes,
                                            std::uint64_t digits,
                                            std::uint64_t nextDigits) {
  const __m512i zero = _mm512_set1_epi8('0');
  std::uint64_t zeros = _mm512_cmpeq_epi8_mask(bytes, zero);
  std::uint64_t before = digits << 1 | pass.leftDigit;
  std::uint64_t after = digits >> 1 | nextDigits << 63;
  std::uint64_t starts = digits & ~before;
  // The digits 1 to 9 with no digit either side.
  std::uint64_t shortDigits = starts & ~after & ~zeros;
  // The digits and the first separator after each group.
  std::uint64_t kept = digits | before;
  pass.groups += static_cast<std::size_t>(_mm_popcnt_u64(starts));
  pass.shortGroups += static_cast<std::size_t>(_mm_popcnt_u64(shortDigits));
  pass.leftDigit = digits >> 63;
  __m512i mapped = _mm512_mask_blend_epi8(digits, _mm512_set1_epi8(' '), bytes);
  for (std::size_t half = 0; half < 2; ++half) {
    // Byte j's own bit at 2j + 1, the bit of the "0" before it at 2j.
    std::uint64_t taken =
        _pdep_u64(kept >> 32 * half, 0xAAAAAAAAAAAAAAAA) |
        _pdep_u64(shortDigits >> 32 * half, 0x5555555555555555);
    __m512i spread = _mm512_permutex2var_epi8(
        mapped, _mm512_load_si512(kSpread[half].data()), zero);
    auto count = static_cast<unsigned>(_mm_popcnt_u64(taken));
    _mm512_mask_storeu_epi8(pass.text + pass.written,
                            _bzhi_u64(~std::uint64_t{0}, count),
                            _mm512_maskz_compress_epi8(taken, spread));
    pass.written += count;
  }
}

}  // namespace

bool HaveAvx512() {
  // False only on a processor without them, where coverage is not measured.
  return NUMNORM_RUNS(NUMNORM_AVX512_SETS);  // GCOVR_EXCL_BR_LINE: as said
}

NUMNORM_AVX512_TARGET void NormaliseAvx512(Line& line) {
  const std::size_t size = line.size();
  // The whole line is loaded before the first store.
  __m512i bytes[kChunks];
  std::uint64_t digits[kChunks + 1];
  // Unrolled, so that the chunks stay in registers.
#pragma GCC unroll 4
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    bytes[chunk] = LoadChunk(line.data(), size, chunk);
    digits[chunk] = DigitsOf(bytes[chunk]);
  }
  digits[kChunks] = 0;
  ChunkPass pass{line.data()};
  // At most kChunks, unrolled, so that the chunks stay in registers.
#pragma GCC unroll 4
  for (std::size_t chunk = 0; chunk < kChunks; ++chunk) {
    if (chunk * kChunkBytes >= size) break;
    TakeChunk(pass, bytes[chunk], digits[chunk], digits[chunk + 1] & 1);
  }
  // A separator after the last group left a space at the end. A line of
  // one group that is short has no "0" either.
  std::size_t result =
      pass.written - (pass.written != 0 && pass.leftDigit == 0);
  if (pass.groups == 1 && pass.shortGroups == 1) {
    line.data()[0] = line.data()[1];
    result = 1;
  }
  line.Resize(result);
}

}  // namespace numnorm::line_forms
