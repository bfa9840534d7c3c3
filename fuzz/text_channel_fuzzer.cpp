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

#include "platform/system_calls-posix.h"
#include "textio/text_channel.h"

namespace {

using numnorm::platform::systemCalls;

struct Source {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  std::vector<std::uint8_t> readSizes;
  std::size_t reads = 0;
  bool endSeen = false;
  bool readAfterEnd = false;
  bool interrupted = false;
} source;

[[noreturn]] void Fail(const char* what, std::size_t line) {
  std::fprintf(stderr, "text channel: %s (line %zu)\n", what, line);
  std::abort();
}

ssize_t ReadFromSource(int, void* buffer, size_t size) {
  if (size != numnorm::TextChannel::kBufferSize) Fail("read of other than 128 bytes", 0);
  if (source.endSeen) source.readAfterEnd = true;
  std::uint8_t wanted = source.readSizes[source.reads++ % source.readSizes.size()];
  // An interrupted read is repeated by the platform layer; the repeat is
  // never interrupted again, so that a run of them cannot go on for ever.
  if (wanted == 0 && !source.interrupted) {
    source.interrupted = true;
    errno = EINTR;
    return -1;
  }
  source.interrupted = false;
  std::size_t left = source.size - source.offset;
  std::size_t count = (wanted - 1u) % size + 1u;
  if (count > left) count = left;
  std::memcpy(buffer, source.bytes + source.offset, count);
  source.offset += count;
  if (count == 0) source.endSeen = true;
  return static_cast<ssize_t>(count);
}

int OpenSource(const char*, int, mode_t) { return 1000; }
int StatSource(int, struct stat* status) {
  std::memset(status, 0, sizeof *status);
  status->st_mode = S_IFIFO;  // read as it comes, no lock
  return 0;
}
int CloseSource(int) { return 0; }

// The lines that the input rules give for the bytes.
std::vector<std::string> ModelLines(const std::uint8_t* bytes, std::size_t size) {
  std::size_t end = 0;
  while (end < size && bytes[end] != 0x1A) ++end;
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes taken since the last line end
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && i + 1 < end && bytes[i + 1] == '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (bytes[i] == '\r') ++i;
      continue;
    }
    open = true;
    if (bytes[i] != '\r') line += static_cast<char>(bytes[i]);  // a lone CR is dropped
  }
  if (open || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t sizes = data[0] % 8 + 1;
  if (size < 1 + sizes) return 0;
  source = Source{};
  source.readSizes.assign(data + 1, data + 1 + sizes);
  source.bytes = data + 1 + sizes;
  source.size = size - 1 - sizes;
  const std::vector<std::string> expected = ModelLines(source.bytes, source.size);

  const auto saved = systemCalls;
  systemCalls.open = OpenSource;
  systemCalls.fstat = StatSource;
  systemCalls.read = ReadFromSource;
  systemCalls.close = CloseSource;
  numnorm::IoStatus = 0;

  numnorm::TextChannel channel;
  channel.BindName("fuzz input");
  channel.OpenForReading();
  std::string line;
  for (std::size_t i = 0;; ++i) {
    if (i == expected.size()) Fail("more lines than the rules give", i);
    channel.ReadLineText(line);
    channel.SkipLineEnd();
    if (line != expected[i]) Fail("a line differs from the rules", i);
    bool atEnd = channel.AtEnd();
    if (atEnd != (i + 1 == expected.size())) Fail("AtEnd differs from the rules", i);
    if (atEnd) break;
  }
  // Reading on after the end: empty lines, still at the end, no more reads.
  std::size_t reads = source.reads;
  channel.ReadLineText(line);
  channel.SkipLineEnd();
  if (!line.empty() || !channel.AtEnd()) Fail("reading on after the end", expected.size());
  if (source.reads != reads || source.readAfterEnd) Fail("read called after the end", 0);
  if (numnorm::IoStatus != 0) Fail("IoStatus set", 0);
  channel.CloseChannel();
  systemCalls = saved;
  return 0;
}
