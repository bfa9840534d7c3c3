// Helpers shared by the tests: scratch folders, files as bytes, hex dumps,
// and processes run with their console captured.
#ifndef NUMNORM_TESTS_TEST_SUPPORT_H_
#define NUMNORM_TESTS_TEST_SUPPORT_H_

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>  // RLIMIT_..., for ProcessSetup::limits
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace numnorm::testing {

/// True when the tests run under qemu-i386 (.ci/i686-wine sets
/// NUMNORM_QEMU_I386), whose signal contexts carry no trap number: Wine
/// cannot tell one processor fault from another there.
bool RunsUnderQemu();

/// What an integer division by zero does on this processor.
enum class DivisionByZero {
  /// A processor fault, SIGFPE with FPE_INTDIV (x86, s390x; on MIPS the
  /// trap that the compiler puts after the division): 200.
  kFaults,
  /// The division is a library call that raises SIGFPE itself, with no
  /// fault code (32-bit ARM, whose processors Debian builds for have no
  /// divide instruction): 255, and the report shows the C library's raise.
  kRaisesSignal,
  /// The division gives a value and the program goes on (64-bit ARM,
  /// POWER, RISC-V): nothing to report.
  kGoesOn,
};
#if defined(__aarch64__) || defined(__powerpc__) || defined(__riscv)
inline constexpr DivisionByZero kDivisionByZero = DivisionByZero::kGoesOn;
#elif defined(__arm__)
inline constexpr DivisionByZero kDivisionByZero = DivisionByZero::kRaisesSignal;
#else
inline constexpr DivisionByZero kDivisionByZero = DivisionByZero::kFaults;
#endif

/// Whether the division-by-zero rows can show what Linux does: qemu-user
/// (7.2) makes SIGTRAP of the trap that follows a MIPS division by zero,
/// where Linux gives SIGFPE with FPE_INTDIV, and the process ends by that
/// signal without a report.
inline bool DivisionByZeroShowsHere() {
#if defined(__mips__) && defined(NUMNORM_EMULATOR)
  return *NUMNORM_EMULATOR == '\0';
#else
  return kDivisionByZero != DivisionByZero::kGoesOn;
#endif
}

/// True when a read-only file refuses writing to this process too. numnorm
/// on POSIX makes it so for root as well; Wine run by root does not.
bool ReadOnlyBindsEveryUser();

/// Bytes as "31 0D 0A" (at most the first 256, then the length).
std::string HexDump(std::string_view bytes);

/// How long one test may take on POSIX, under the test runner's own
/// timeout (120 s, tests/CMakeLists.txt), which kills the test program
/// without a word and leaves its folders.
inline constexpr std::chrono::seconds kTestTimeLimit{100};

/// A fresh folder numnorm-test-XXXXXX under the system's temporary folder,
/// removed with all it holds when the object goes; on POSIX also when the
/// test program is stopped by SIGINT, SIGTERM or SIGHUP, aborts, or a test
/// runs past kTestTimeLimit (the test program then ends with a message).
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  /// The path of name inside the folder.
  std::string Path(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
/// Makes a folder (its parent exists).
void MakeFolder(const std::string& path);
/// Takes the write permission from a file (the read-only attribute).
void MakeReadOnly(const std::string& path);

/// How a process ended and what it wrote on its standard output.
struct ProcessResult {
  int exitStatus = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string console;
};

/// How long a child that a test starts may take unless the test says
/// otherwise: Wine starts a program slowly, the first time in a prefix
/// seconds long.
#ifdef _WIN32
inline constexpr std::chrono::seconds kDefaultPatience{60};
#else
inline constexpr std::chrono::seconds kDefaultPatience{10};
#endif

/// What a child process starts with.
struct ProcessSetup {
  std::string standardInput = "/dev/null";  // a path
  /// Standard output goes through a pipe to ProcessResult::console unless
  /// a path is given here, or closeStandardOutput is set.
  std::optional<std::string> standardOutputPath;
  /// standardOutputPath is appended to, as a shell's `>>` does, instead of
  /// being truncated.
  bool appendStandardOutput = false;
  bool closeStandardOutput = false;
  /// Windows: the child's standard output handle is INVALID_HANDLE_VALUE,
  /// as a parent may pass it, instead of none.
  bool invalidStandardOutputHandle = false;
  /// Standard output is a pipe that nobody reads any more.
  bool brokenStandardOutput = false;
  /// setrlimit before the start (POSIX): RLIMIT_... and the limit, soft and
  /// hard; RLIMIT_FSIZE's hard limit stays at least fileSizeLimit.
  std::vector<std::pair<int, std::uint64_t>> limits;
  /// Called in the parent once the child runs (its process id), e.g. to
  /// signal it.
  std::function<void(int)> whileRunning;
  /// How long the child may take. A child still running then is killed
  /// (on POSIX with its process group, so a shell's children go too), and
  /// RunProgram throws, naming what did not end; so a hang fails its own
  /// test, with a message, instead of holding the test program until the
  /// test runner's timeout. A run of numnorm on a few lines takes
  /// milliseconds, under qemu or Wine a second or so; a test that runs a
  /// longer one sets more.
  std::chrono::milliseconds patience = kDefaultPatience;
  /// The largest file the child may write (POSIX: RLIMIT_FSIZE, soft and
  /// hard, unless limits holds one of its own), and the most console bytes
  /// taken from it: a child that writes more is killed and RunProgram
  /// throws. No row writes a megabyte; a test that needs more sets more.
  /// The bound keeps a broken program's output small enough for the
  /// test's comparison too (a failed comparison of two long texts of many
  /// lines takes memory in proportion to the product of their lines).
  /// Windows bounds the console bytes only.
  std::uint64_t fileSizeLimit = std::uint64_t{1} << 20;
  /// POSIX: the child starts a process group of its own, which is killed
  /// as a whole when the child overruns its patience. A child that makes a
  /// session of its own (setsid) must not lead a group: it sets this false.
  bool ownProcessGroup = true;
  /// Called in the child (POSIX) once its standard streams and limits are
  /// set, just before the program starts: to redirect or close a standard
  /// descriptor as a shell would. A failure there should end the child
  /// with status 252.
  std::function<void()> inChild;
};

/// Runs a program with arguments (argv[0] is the program itself).
ProcessResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const ProcessSetup& setup = {});

/// Runs body in a forked child with its standard output captured; body is
/// meant to end the process (as the conversion run does), and a body that
/// returns ends the child with status 250. POSIX only: there is no fork on
/// Windows.
ProcessResult RunInChild(const std::function<void()>& body,
                         const ProcessSetup& setup = {});

/// The exit statuses that the manual page's EXIT STATUS list gives.
std::set<int> ManualExitStatuses();

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_TEST_SUPPORT_H_
