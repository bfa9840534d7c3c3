#include "linux_end_to_end-posix.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

namespace numnorm::testing {

std::string ReportAddress(const std::string& console) {
  std::smatch match;
  static const std::regex address(
      "Runtime error [ 0-9]{3} at ([0-9A-F]{8})\r\n");
  return std::regex_search(console, match, address) ? match[1].str() : "";
}

namespace {

// What a command writes on its standard output.
std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"),
                                             ::pclose);
  std::string text;
  std::array<char, 512> buffer;
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) {
    text += buffer.data();
  }
  return text;
}

}  // namespace

void RawTerminalAsStandardOutput(const std::string& terminalName) {
  int slave = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
  struct termios raw;
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) ::_exit(252);
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave, TCSANOW, &raw) != 0 || ::dup2(slave, 1) < 0)
    ::_exit(252);
  ::close(slave);
}

std::string SourceLine(const std::string& binary, const std::string& address) {
  // The binutils of the build's target (a cross build's own), from CMake.
  // -i: a check is inlined, and its caller's line comes under its own.
  return CommandOutput(std::string(NUMNORM_ADDR2LINE) + " -i -e '" + binary +
                       "' 0x" + address);
}

int SourceLineNumber(const std::string& binary, const std::string& address,
                     const std::string& file) {
  const std::string where = SourceLine(binary, address);
  const std::string name = "/" + file + ":";
  const std::size_t at = where.find(name);
  return at == std::string::npos ? 0 : std::atoi(&where[at + name.size()]);
}

std::string ThisProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string WhySourceLinesAreUnknown() {
  if (!NUMNORM_BINARY_INSTALLED) return "";
  // addr2line finds the debug file of an installed program by its build
  // ID, where the debug-symbols package puts it.
  std::smatch match;
  static const std::regex buildId("Build ID: ([0-9a-f]{2})([0-9a-f]+)");
  const std::string notes =
      CommandOutput(NUMNORM_READELF " -n '" NUMNORM_BINARY "'");
  if (!std::regex_search(notes, match, buildId)) {
    return NUMNORM_BINARY " has no build ID";
  }
  const std::string debugFile = "/usr/lib/debug/.build-id/" + match[1].str() +
                                "/" + match[2].str() + ".debug";
  if (!FileExists(debugFile)) {
    return "no debug information for the installed " NUMNORM_BINARY
           " (numnorm-dbgsym is not installed: no " +
           debugFile + ")";
  }
  return "";
}

std::string WhyClosedDescriptorsDoNotStayClosed(const std::vector<int>& fds,
                                                const ProcessSetup& setup) {
  // The shell's own messages go nowhere; a descriptor that can be copied
  // is open.
  std::string script = "exec 2>&-;";
  for (int fd : fds) {
    script += " true 3>&" + std::to_string(fd) + " && exit " +
              std::to_string(10 + fd) + ";";
  }
  script += " exit 0";
  ProcessSetup probe = setup;
  probe.whileRunning = nullptr;
  ProcessResult result = RunInChild(
      [&script] {
        ::execl("/bin/sh", "sh", "-c", script.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(249);
      },
      probe);
  if (result.exitStatus == 0) return "";
  const char* preload = std::getenv("LD_PRELOAD");
  if (result.exitStatus >= 10 && result.exitStatus < 20) {
    return "descriptor " + std::to_string(result.exitStatus - 10) +
           ", closed before the start, is open in a program started here: "
           "something every program starts with opens a file on it "
           "(LD_PRELOAD=" +
           (preload ? preload : "") + ")";
  }
  return "/bin/sh, started with the same set-up, ended with status " +
         std::to_string(result.exitStatus) +
         ": programs do not start as they should here (LD_PRELOAD=" +
         (preload ? preload : "") + ")";
}

bool AwaitWaiting(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  static const std::regex pending("(SigPnd|ShdPnd):\\s*0*[1-9a-f]");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string stat;
    std::string status;
    try {
      stat = ReadFileBytes(proc + "/stat");
      status = ReadFileBytes(proc + "/status");
    } catch (const std::exception&) {
      return false;  // gone
    }
    // "PID (NAME) STATE ...": the name may hold anything, ')' included.
    std::size_t name = stat.rfind(')');
    char state = name + 2 < stat.size() ? stat[name + 2] : '?';
    if (state == 'Z' || state == 'X') return false;
    if (state == 'S' && !std::regex_search(status, pending)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void Redirect(int fd, const std::string& path, int flags) {
  int file = ::open(path.c_str(), flags, 0666);
  if (file < 0 || ::dup2(file, fd) < 0) ::_exit(252);
  ::close(file);
}

}  // namespace numnorm::testing
