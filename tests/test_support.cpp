// The helpers that are the same on every platform.
#include "test_support.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace numnorm::testing {

std::string HexDump(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string dump;
  std::size_t shown = bytes.size() < 256 ? bytes.size() : 256;
  for (std::size_t i = 0; i < shown; ++i) {
    // Without the cast a byte such as 0xE9 could be negative and index before kDigits; here it
    // gives 'E' from 14 and '9' from 9.
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (i != 0) dump += ' ';
    dump += kDigits[byte >> 4];
    dump += kDigits[byte & 0xF];
  }
  // For 300 bytes, 256 are shown and " ... (300 bytes)" follows.
  if (shown < bytes.size()) {
    dump += " ... (" + std::to_string(bytes.size()) + " bytes)";
  }
  return dump.empty() ? "(empty)" : dump;
}

std::string ScratchFolder::Path(std::string_view name) const {
  // Windows takes '/' as a separator too, so one form serves everywhere.
  return path_ + "/" + std::string(name);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // Binary mode keeps line ends as given, where Windows text mode would turn "\n" into "\r\n".
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file inserts nothing and sets failbit on bytes, not on file; str() still returns an
  // empty string.
  bytes << file.rdbuf();
  return bytes.str();
}

// Each entry of the EXIT STATUS section is a .TP paragraph whose tag is
// the number in bold.
std::set<int> ManualExitStatuses() {
  std::ifstream page(MANUAL_PAGE);
  if (!page) throw std::runtime_error("cannot read " MANUAL_PAGE);
  static const std::regex entry(R"(\.B (\d+))");
  std::set<int> statuses;
  bool inSection = false;
  bool tagNext = false;
  std::smatch match;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH", 0) == 0) inSection = line == ".SH \"EXIT STATUS\"";
    if (!inSection) continue;
    if (tagNext && std::regex_match(line, match, entry)) {
      statuses.insert(std::stoi(match[1].str()));
    }
    tagNext = line.rfind(".TP", 0) == 0;
  }
  return statuses;
}

}  // namespace numnorm::testing
