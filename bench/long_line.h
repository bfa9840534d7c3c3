// The long lines of the data sets and the benchmarks, in one of two shapes:
// "1 1 1 ..." (every group gets a zero) or "a1b22c3d44..." (letters between
// numbers of one and two digits), cut to the length asked for.
#ifndef NUMNORM_BENCH_LONG_LINE_H_
#define NUMNORM_BENCH_LONG_LINE_H_

#include <cstddef>
#include <string>

inline std::string LongLine(std::size_t length, bool spaced) {
  std::string line;
  line.reserve(length + 3);
  for (std::size_t i = 0; line.size() < length; ++i) {
    if (spaced) {
      line += static_cast<char>('1' + i % 9);
      line += ' ';
    } else {
      line += static_cast<char>('a' + i % 26);
      line += static_cast<char>('1' + i % 9);
      if (i % 2) line += static_cast<char>('0' + i % 10);
    }
  }
  line.resize(length);
  return line;
}

#endif  // NUMNORM_BENCH_LONG_LINE_H_
