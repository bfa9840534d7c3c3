// NormaliseLine alone, and lines read out of a channel whose read calls are
// served from memory, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/line_normaliser.h"
#include "long_line.h"
#include "memory_input-posix.h"
#include "textio/text_channel.h"

namespace {

using numnorm::NormaliseLine;

// Lines like those of the mixed data set: numbers of one to six digits
// between words, signs, tabs and bytes above 0x7F; 5 to 120 bytes.
std::vector<std::string> MixedLines(std::size_t count) {
  static const char* const kPieces[] = {"+49 (0)30 123-5",
                                        "2026-12-13",
                                        "12.5",
                                        "1,22,333,4",
                                        "room 3, floor 14",
                                        "\tqty 7",
                                        " ",
                                        ", ",
                                        ";",
                                        "Stra\xc3\x9f"
                                        "e",
                                        "x",
                                        "0",
                                        "42",
                                        "7",
                                        " and ",
                                        "EUR"};
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::size_t> length(5, 120);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) {
    std::size_t target = length(random);
    while (line.size() < target) line += kPieces[pick(random)];
    line.resize(target);
  }
  return lines;
}

// The short data set's lines, in a random order as there, so that no
// branch predictor learns a pattern of line shapes.
std::vector<std::string> ShortLines(std::size_t count) {
  static const char* const kLines[] = {"7", "1 2", "", "0", "12",  "3 4 5",
                                       "x", "9 0", "", "5", "1,2", "42"};
  std::mt19937 random(5000000);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLines) - 1);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) line = kLines[pick(random)];
  return lines;
}

// Normalises copies of the lines; the copy is made in one Line whose
// storage is kept, as the conversion run keeps its line.
void NormaliseLines(benchmark::State& state,
                    const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size();
  numnorm::Line work;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      work.Clear();
      work.Append(line);
      NormaliseLine(work);
      benchmark::DoNotOptimize(work.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) *
                          state.iterations());
}

void BM_NormaliseMixedLines(benchmark::State& state) {
  static const auto lines = MixedLines(20000);
  NormaliseLines(state, lines);
}
BENCHMARK(BM_NormaliseMixedLines);

void BM_NormaliseShortLines(benchmark::State& state) {
  static const auto lines = ShortLines(20000);
  NormaliseLines(state, lines);
}
BENCHMARK(BM_NormaliseShortLines);

// One long line of state.range(0) bytes; "spaced" is "1 2 3 ..." (every
// group takes a zero), otherwise "a1b22c3...".
void BM_NormaliseLongLine(benchmark::State& state) {
  const std::string line =
      LongLine(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  NormaliseLines(state, {line});
}
BENCHMARK(BM_NormaliseLongLine)
    ->ArgNames({"bytes", "spaced"})
    ->Args({2'000'000, 1})
    ->Args({20'000'000, 1})
    ->Args({2'000'000, 0})
    ->Args({20'000'000, 0})
    ->Unit(benchmark::kMillisecond);

// ---- reading lines out of a channel over bytes in memory -----------------

std::string Joined(const std::vector<std::string>& lines, const char* end) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + end;
  return bytes;
}

// Reads every line of the input as the conversion run does (ReadLineText,
// SkipLineEnd, AtEnd), without normalising.
void ReadLines(benchmark::State& state, const std::string& input) {
  numnorm::testing::MemoryInput memory(input.data(), input.size());
  numnorm::Line line;
  for (auto _ : state) {
    memory.Rewind();
    numnorm::TextChannel channel;
    channel.BindName("memory");
    channel.OpenForReading();
    do {
      channel.ReadLineText(line);
      channel.SkipLineEnd();
      benchmark::DoNotOptimize(line.data());
    } while (!channel.AtEnd());
    channel.CloseChannel();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(input.size()) *
                          state.iterations());
}

void BM_ReadMixedLines(benchmark::State& state) {
  static const std::string input = Joined(MixedLines(20000), "\r\n");
  ReadLines(state, input);
}
BENCHMARK(BM_ReadMixedLines);

void BM_ReadShortLines(benchmark::State& state) {
  static const std::string input = Joined(ShortLines(20000), "\n");
  ReadLines(state, input);
}
BENCHMARK(BM_ReadShortLines);

void BM_ReadLongLine(benchmark::State& state) {
  static const std::string input = LongLine(2'000'000, false) + "\r\n";
  ReadLines(state, input);
}
BENCHMARK(BM_ReadLongLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
