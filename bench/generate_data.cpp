// Writes the benchmark data sets into a folder, from a fixed seed, so that
// every run of the benchmarks reads the same bytes:
//
//   mixed.txt     about 100 MB of realistic lines of 5 to 120 bytes: phone
//                 numbers, dates, decimals, CSV rows, words between numbers,
//                 tabs, bytes above 0x7F; LF and CR LF ends, a few lone CRs,
//                 and a 0x1A before a trailer that must never be read
//   short.txt     5 million very short lines ("7", "1 2", empty ones)
//   long.txt      a few lines of 2 to 20 MB ("1 1 1 ...", "a1b22c3...")
//   line-2mb.txt, line-20mb.txt
//                 one line each of the same shape, for the linearity check
//   small/00000.txt ... small/09999.txt
//                 10,000 small files of 1 to 50 lines of the mixed kind, for
//                 the batch benchmark (one process per file)
//
// Usage: generate_data FOLDER
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "long_line.h"

namespace {

class Writer {
 public:
  explicit Writer(const std::string& path)
      : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  ~Writer() {
    if (std::fclose(file_) != 0) {
      std::perror("fclose");
      std::exit(1);
    }
  }
  void Put(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      std::perror("fwrite");
      std::exit(1);
    }
    written_ += bytes.size();
  }
  std::size_t written() const { return written_; }

 private:
  std::FILE* file_;
  std::size_t written_ = 0;
};

using Random = std::mt19937_64;

std::size_t Uniform(Random& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

std::string Digits(Random& random, std::size_t count) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i)
    digits += static_cast<char>('0' + Uniform(random, 0, 9));
  return digits;
}

// One realistic piece of a line.
std::string Piece(Random& random) {
  static const char* const kWords[] = {"room",
                                       "floor",
                                       "desk",
                                       "price",
                                       "qty",
                                       "EUR",
                                       "Tel.",
                                       "Stra\xc3\x9f"
                                       "e",
                                       "no.",
                                       "x",
                                       "total",
                                       "\xe2\x82\xac",
                                       "ID",
                                       "Anna:",
                                       "Bert:",
                                       "Mo-Fr"};
  static const char* const kSeparators[] = {" ",  ", ", ";",  "-",     ".",
                                            "\t", "/",  ": ", " and ", " (",
                                            ") ", "  ", ","};
  switch (Uniform(random, 0, 9)) {
    case 0:  // a phone number
      return "+" + Digits(random, 2) + " (0)" + Digits(random, 2) + " " +
             Digits(random, 3) + "-" + Digits(random, Uniform(random, 1, 4));
    case 1:  // a date, sometimes with a time
      return "20" + Digits(random, 2) + "-" + Digits(random, 2) + "-" +
             Digits(random, 2) +
             (Uniform(random, 0, 1)
                  ? " " + Digits(random, 2) + ":" + Digits(random, 2)
                  : "");
    case 2:  // a decimal
      return Digits(random, Uniform(random, 1, 4)) + "." +
             Digits(random, Uniform(random, 1, 3));
    case 3: {  // a CSV row of small numbers
      std::string row = Digits(random, Uniform(random, 1, 3));
      for (std::size_t i = Uniform(random, 1, 6); i > 0; --i) {
        row += "," + Digits(random, Uniform(random, 1, 3));
      }
      return row;
    }
    case 4:
    case 5:
      return kWords[Uniform(random, 0, std::size(kWords) - 1)];
    case 6:
    case 7:
      return kSeparators[Uniform(random, 0, std::size(kSeparators) - 1)];
    default:  // a number, one-digit ones common
      return Digits(random,
                    Uniform(random, 0, 2) == 0 ? Uniform(random, 2, 6) : 1);
  }
}

// A realistic line of 5 to 120 bytes, without its line end.
void MixedLine(Random& random, std::string& line) {
  std::size_t length = Uniform(random, 5, 120);
  line.clear();
  while (line.size() < length) {
    std::string piece = Piece(random);
    if (piece.size() == 0) continue;
    line += piece;
  }
  line.resize(length);
  for (char& byte : line) {
    // Keep line-end bytes out of the pieces; the ends come from the caller.
    if (byte == '\n' || byte == '\r' || byte == 0x1A) byte = ' ';
  }
}

void WriteMixed(const std::string& path) {
  Random random(20261213);
  Writer out(path);
  constexpr std::size_t kTarget = 100'000'000;
  std::string line;
  std::size_t lines = 0;
  while (out.written() < kTarget) {
    MixedLine(random, line);
    if (++lines % 1999 == 0) line.insert(line.size() / 2, "\r");  // a lone CR
    out.Put(line);
    out.Put(Uniform(random, 0, 9) < 7 ? "\r\n" : "\n");
  }
  // The input ends at 0x1A; the trailer must not reach the output.
  out.Put(
      "last 1 2 3\x1A"
      "trailer 4 5 6\r\nnever 7\r\n");
}

// Files of 1 to 50 mixed lines, CR LF or LF ends. Every line has its line
// end: the sed peer keeps a missing last newline missing.
void WriteSmallFiles(const std::string& folder) {
  std::filesystem::create_directories(folder);
  Random random(10000);
  std::string line;
  for (int file = 0; file < 10'000; ++file) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d.txt", file);
    Writer out(folder + name);
    std::size_t lines = Uniform(random, 1, 50);
    for (std::size_t i = 0; i < lines; ++i) {
      MixedLine(random, line);
      out.Put(line);
      out.Put(Uniform(random, 0, 9) < 7 ? "\r\n" : "\n");
    }
  }
}

void WriteShort(const std::string& path) {
  Random random(5000000);
  Writer out(path);
  static const char* const kLines[] = {"7", "1 2", "", "0", "12",  "3 4 5",
                                       "x", "9 0", "", "5", "1,2", "42"};
  for (int i = 0; i < 5'000'000; ++i) {
    out.Put(kLines[Uniform(random, 0, std::size(kLines) - 1)]);
    out.Put(Uniform(random, 0, 3) == 0 ? "\r\n" : "\n");
  }
}

void WriteLong(const std::string& folder) {
  constexpr std::size_t kMB = 1'000'000;
  {
    Writer out(folder + "/long.txt");
    const std::pair<std::size_t, bool> lines[] = {
        {2 * kMB, true},   {2 * kMB, false}, {5 * kMB, true},
        {10 * kMB, false}, {20 * kMB, true}, {20 * kMB, false}};
    for (auto [length, spaced] : lines) {
      out.Put(LongLine(length, spaced));
      out.Put("\r\n");
    }
  }
  for (auto [name, length] :
       {std::pair{"line-2mb.txt", 2 * kMB}, {"line-20mb.txt", 20 * kMB}}) {
    Writer out(folder + "/" + name);
    out.Put(LongLine(length, true));
    out.Put("\r\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_data FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  WriteMixed(folder + "/mixed.txt");
  WriteShort(folder + "/short.txt");
  WriteLong(folder);
  WriteSmallFiles(folder + "/small");
  return 0;
}
