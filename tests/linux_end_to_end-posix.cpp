#include "linux_end_to_end-posix.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>

namespace numnorm::testing {

std::string ReportAddress(const std::string& console) {
  std::smatch match;
  static const std::regex address(
      "Runtime error [ 0-9]{3} at ([0-9A-F]{8})\r\n");
  return std::regex_search(console, match, address) ? match[1].str() : "";
}

std::string SourceLine(const std::string& binary, const std::string& address) {
  // The binutils of the build's target (a cross build's own), from CMake.
  std::string command =
      std::string(NUMNORM_ADDR2LINE) + " -e '" + binary + "' 0x" + address;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"),
                                             ::pclose);
  std::string line;
  std::array<char, 512> buffer;
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) {
    line += buffer.data();
  }
  return line;
}

void Redirect(int fd, const std::string& path, int flags) {
  int file = ::open(path.c_str(), flags, 0666);
  if (file < 0 || ::dup2(file, fd) < 0) ::_exit(252);
  ::close(file);
}

}  // namespace numnorm::testing
