// The reading channel on arbitrary bytes served in arbitrary read sizes,
// against a plain model of the input rules: LF or CR LF ends a line, a lone
// CR is dropped, 0x1A or the end ends the input, a line end at the very end
// starts no further line, and an empty input is one empty line.
//
// Input layout: byte 0 gives the number n (1 to 8) of read sizes that
// follow; each of those bytes is a read size (0 means a read interrupted
// with EINTR, which the platform layer repeats, and then 128; others are
// taken as 1 to 128); the rest is the file.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_input-posix.h"
#include "textio/text_channel.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t line) {
  std::fprintf(stderr, "text channel: %s (line %zu)\n", what, line);
  std::abort();
}

// The lines that the input rules give for the bytes.
std::vector<std::string> ModelLines(const std::uint8_t* bytes,
                                    std::size_t size) {
  std::size_t end = 0;
  while (end < size && bytes[end] != 0x1A) ++end;
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes taken since the last line end
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n' ||
        (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (bytes[i] == '\r') ++i;
      continue;
    }
    open = true;
    if (bytes[i] != '\r')
      line += static_cast<char>(bytes[i]);  // a lone CR is dropped
  }
  if (open || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  std::size_t sizes = data[0] % 8 + 1;
  if (size < 1 + sizes) return 0;
  const std::uint8_t* bytes = data + 1 + sizes;
  const std::vector<std::string> expected = ModelLines(bytes, size - 1 - sizes);
  numnorm::testing::MemoryInput input(bytes, size - 1 - sizes);
  input.readSizes.assign(data + 1, data + 1 + sizes);
  numnorm::IoStatus = 0;

  numnorm::TextChannel channel;
  channel.BindName("fuzz input");
  channel.OpenForReading();
  numnorm::Line line;
  for (std::size_t i = 0;; ++i) {
    if (i == expected.size()) Fail("more lines than the rules give", i);
    channel.ReadLineText(line);
    channel.SkipLineEnd();
    if (line.View() != expected[i]) Fail("a line differs from the rules", i);
    bool atEnd = channel.AtEnd();
    if (atEnd != (i + 1 == expected.size()))
      Fail("AtEnd differs from the rules", i);
    if (atEnd) break;
  }
  // Reading on after the end: empty lines, still at the end, no more reads.
  std::size_t reads = input.reads;
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  if (line.size() != 0 || !channel.AtEnd())
    Fail("reading on after the end", expected.size());
  if (input.reads != reads || input.readAfterEnd)
    Fail("read called after the end", 0);
  if (input.askedOtherThan128) Fail("read of other than 128 bytes", 0);
  if (numnorm::IoStatus != 0) Fail("IoStatus set", 0);
  channel.CloseChannel();
  return 0;
}
