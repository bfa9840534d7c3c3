// The conversion run in a child process, with system calls made to fail:
// what reaches the exit status, the console and the output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion_run.h"
#include "end_to_end_rows.h"
#include "linux_end_to_end-posix.h"
#include "runtime/run_time_frame.h"
#include "system_calls_override-posix.h"
#include "test_support.h"

namespace numnorm {
namespace {

using testing::Counts;
using testing::fakeCalls;
using testing::MaskedReport;
using testing::MaskReportAddress;
using testing::ProcessResult;
using testing::ProcessSetup;
using testing::RawTerminalAsStandardOutput;
using testing::ReadFileBytes;
using testing::RunInChild;
using testing::ScratchFolder;
using testing::Success;
using testing::SystemCallsOverride;
using testing::WriteFileBytes;

class FailingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    calls_.FollowScripts();
    // Ten lines that normalise to 60 bytes and CR LF each: 620 bytes, in
    // blocks that end inside lines 3, 5, 7 and 9.
    std::string line;
    for (int i = 0; i < 20; ++i) line += "12,";
    line.pop_back();
    normalisedLine_ = std::string(line);
    for (char& byte : normalisedLine_) {
      if (byte == ',') byte = ' ';
    }
    std::string input;
    for (int i = 0; i < 10; ++i) input += line + "\n";
    WriteFileBytes(in_, input);
  }

  ProcessResult Run() {
    return RunInChild([&] {
      const char* arguments[] = {in_.c_str(), out_.c_str()};
      ConversionRun(arguments);
    });
  }

  std::string Output(int lines) const {
    std::string output;
    for (int i = 0; i < lines; ++i) output += normalisedLine_ + "\r\n";
    return output;
  }

  SystemCallsOverride calls_;
  ScratchFolder folder_;
  const std::string in_ = folder_.Path("in");
  const std::string out_ = folder_.Path("out");
  std::string normalisedLine_;
};

TEST_F(FailingRun, SucceedsWhenNothingFails) {
  ProcessResult result = Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, Success(10));
  EXPECT_EQ(ReadFileBytes(out_), Output(10));
}

TEST_F(FailingRun, StopsAtTheWriteThatFindsTheDiskFull) {
  fakeCalls.writes =
      testing::FailsAt(3, ENOSPC);  // the block that line 7 completes
  ProcessResult result = Run();
  EXPECT_EQ(result.exitStatus, 112);
  EXPECT_EQ(MaskReportAddress(result.console),
            Counts(1, 6) + MaskedReport(112));
  EXPECT_EQ(ReadFileBytes(out_), Output(10).substr(0, 256));
}

TEST_F(FailingRun, StopsAtAFailedRead) {
  fakeCalls.reads = testing::FailsAt(2, EIO);
  ProcessResult result = Run();
  EXPECT_EQ(result.exitStatus, 31);
  // The first read held two whole lines; the output keeps no block yet.
  EXPECT_EQ(MaskReportAddress(result.console), Counts(1, 2) + MaskedReport(31));
  EXPECT_EQ(ReadFileBytes(out_), "");
}

// A first line that ends the first read with its LF: the read that fails
// is the end-of-input test's, after the line was written and counted.
TEST_F(FailingRun, StopsAtAFailedReadOfTheEndOfInputTest) {
  WriteFileBytes(in_, std::string(127, '7') + "\n1\n");
  fakeCalls.reads = testing::FailsAt(2, EIO);
  ProcessResult result = Run();
  EXPECT_EQ(result.exitStatus, 31);
  EXPECT_EQ(MaskReportAddress(result.console), Counts(1, 1) + MaskedReport(31));
  // The line's 129 bytes filled one block; its LF is lost with the run.
  EXPECT_EQ(ReadFileBytes(out_), std::string(127, '7') + "\r");
  // The check of its own: a failed close of the input, the next check,
  // would give the same bytes from another place.
  fakeCalls.reads = {};
  fakeCalls.closes = testing::FailsAt(1, EIO);
  ProcessResult closing = Run();
  EXPECT_EQ(closing.exitStatus, 31);
  EXPECT_NE(testing::ReportAddress(closing.console),
            testing::ReportAddress(result.console));
}

TEST_F(FailingRun, StopsAtAFailedCloseOfTheInputOrOutput) {
  for (int failAt : {1, 2}) {  // the input is closed first
    SCOPED_TRACE(failAt);
    fakeCalls.closes = testing::FailsAt(failAt, EIO);
    ProcessResult result = Run();
    EXPECT_EQ(result.exitStatus, 31);
    EXPECT_EQ(MaskReportAddress(result.console),
              Counts(1, 10) + MaskedReport(31));
    // The output was written out before its close failed.
    EXPECT_EQ(ReadFileBytes(out_),
              failAt == 2 ? Output(10) : Output(10).substr(0, 512));
  }
}

// Each check stops the run with its own location, which addr2line turns
// into the check's line: the n-th check of the run's source. A check that
// went missing would leave its failure to the next check, with the same
// status from another place.
std::vector<int> CheckLines() {
  std::istringstream source(ReadFileBytes(CONVERSION_RUN_SOURCE));
  std::vector<int> lines;
  int number = 0;
  for (std::string text; std::getline(source, text);) {
    ++number;
    if (text.find("CheckIo();") != std::string::npos) lines.push_back(number);
  }
  return lines;
}

// The consoleFailsAt-th write to standard output fails with ENOSPC (0:
// none); the others, and every other call, go on to the scripted calls.
int consoleFailsAt = 0;
ssize_t (*scriptedWrite)(int, const void*, size_t) = nullptr;
ssize_t ConsoleWriteFailing(int fd, const void* buffer, size_t size) {
  if (fd == STDOUT_FILENO && --consoleFailsAt == 0) {
    errno = ENOSPC;
    return -1;
  }
  return scriptedWrite(fd, buffer, size);
}

TEST_F(FailingRun, EachCheckStopsTheRunWithItsOwnLine) {
  if (std::string why = testing::WhySourceLinesAreUnknown(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // 123 lines of two bytes: the input's first read ends with line 64's LF,
  // the output's first block with line 64's CR LF, and the counts take
  // three whole blocks of the console, the third at the final line end.
  std::string input;
  for (int i = 0; i < 123; ++i) input += "x\n";
  const struct {
    const char* failing;
    void (*fail)();  // in the run's process, before it starts
    const char* inputPath;
    const char* outputPath;
    int exitStatus;
  } cases[] = {
      {"opening the input", [] {}, "missing", "out", 2},
      {"opening the output", [] {}, "in", "missing/out", 3},
      {"reading a line", [] { fakeCalls.reads = testing::FailsAt(1, EIO); },
       "in", "out", 31},
      {"writing a line", [] { fakeCalls.writes = testing::FailsAt(1, ENOSPC); },
       "in", "out", 112},
      {"showing the count", [] { consoleFailsAt = 1; }, "in", "out", 112},
      {"the end-of-input test",
       [] { fakeCalls.reads = testing::FailsAt(2, EIO); }, "in", "out", 31},
      {"closing the input", [] { fakeCalls.closes = testing::FailsAt(1, EIO); },
       "in", "out", 31},
      {"closing the output",
       [] { fakeCalls.closes = testing::FailsAt(2, EIO); }, "in", "out", 31},
      {"the final line end", [] { consoleFailsAt = 3; }, "in", "out", 112},
  };
  const std::vector<int> checkLines = CheckLines();
  ASSERT_EQ(checkLines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.failing);
    WriteFileBytes(in_, input);
    const std::string inputPath = folder_.Path(c.inputPath);
    const std::string outputPath = folder_.Path(c.outputPath);
    ProcessResult result = RunInChild([&] {
      consoleFailsAt = 0;
      scriptedWrite = platform::systemCalls.write;
      platform::systemCalls.write = ConsoleWriteFailing;
      c.fail();
      const char* arguments[] = {inputPath.c_str(), outputPath.c_str()};
      ConversionRun(arguments);
    });
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    const std::string address = testing::ReportAddress(result.console);
    ASSERT_FALSE(address.empty()) << result.console;
    EXPECT_EQ(testing::SourceLineNumber(testing::ThisProgram(), address,
                                        "conversion_run.cpp"),
              checkLines[i])
        << address;
  }
}

// IoStatus holds 32-bit codes; the run stops with the low byte, and with
// 255 where that byte is 0, so that no failure ends with status 0.
TEST(CheckIo, StopsWithTheLowByteOfTheCode) {
  const std::pair<int, int> cases[] = {
      {300, 44}, {512, 255}, {256 + 32, 32}, {5, 5}};
  for (auto [code, number] : cases) {
    SCOPED_TRACE(code);
    ProcessResult result = RunInChild([code = code] {
      IoStatus = code;
      CheckIo();
    });
    EXPECT_EQ(result.exitStatus, number);
    EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(number));
  }
}

// How the console reaches standard output: one write per count on a
// character device (a terminal), 128-byte blocks on a file or a pipe.
TEST(ConsoleWrites, OnePerCountOnATerminalBlocksElsewhere) {
  ScratchFolder folder;
  const std::string in = folder.Path("in");
  const std::string out = folder.Path("out");
  const std::string sizes = folder.Path("sizes");
  const std::string consoleFile = folder.Path("console");
  std::string input;
  for (int i = 0; i < 100; ++i) input += "7\n";
  WriteFileBytes(in, input);
  const std::string console = testing::Success(100);  // 294 bytes

  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);

  std::string perCount;
  for (int i = 1; i <= 100; ++i)
    perCount += std::to_string(std::to_string(i).size() + 1) + "\n";
  perCount += "2\n";
  const struct {
    const char* where;
    std::string sizes;
  } cases[] = {
      {"terminal", perCount},
      {"file", "128\n128\n38\n"},
      {"pipe", "128\n128\n38\n"},
      {"null", "128\n128\n38\n"},  // a device that nobody can read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string where = c.where;
    ProcessSetup setup;
    if (where == "terminal") {
      setup.inChild = [&] { RawTerminalAsStandardOutput(terminalName); };
    } else if (where == "file") {
      setup.standardOutputPath = consoleFile;
    } else if (where == "null") {
      setup.standardOutputPath = "/dev/null";
    }
    ProcessResult result = RunInChild(
        [&] {
          SystemCallsOverride calls;
          calls.FollowScripts();
          fakeCalls.consoleSizes =
              ::open(sizes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          const char* arguments[] = {in.c_str(), out.c_str()};
          ConversionRun(arguments);
        },
        setup);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(ReadFileBytes(sizes), c.sizes);
    if (where == "terminal") {
      std::string received;
      char buffer[512];
      for (ssize_t got; received.size() < console.size() &&
                        (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
      }
      EXPECT_EQ(received, console);
    } else if (where == "file") {
      EXPECT_EQ(ReadFileBytes(consoleFile), console);
    } else if (where == "pipe") {
      EXPECT_EQ(result.console, console);
    }
  }
  ::close(terminal);
}

TEST(StopSequence, ReportsOnlyWhenALocationIsRecorded) {
  const struct {
    int number;
    std::uint32_t location;
    const char* console;
  } cases[] = {
      {7, 0, "pending\r"},  // no location: no report, the status all the same
      {7, 0x1A2B, "pending\rRuntime error   7 at 00001A2B\r\n"},
      {0, 0x10, "pending\rRuntime error   0 at 00000010\r\n"},
  };
  for (const auto& c : cases) {
    ProcessResult result = RunInChild([&] {
      StandardOutput.WriteText("pending\r");
      FailRun(c.number, c.location);
    });
    EXPECT_EQ(result.exitStatus, c.number);
    EXPECT_EQ(result.console, c.console);
  }
}

TEST(StopSequence, WritesOutTheConsoleAtTheNormalEnd) {
  ProcessResult result = RunInChild([] {
    StandardOutput.WriteText("counts\r");
    TerminateRun();
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, "counts\r");
  // A process that never wrote to the console writes nothing at its end.
  EXPECT_EQ(RunInChild([] { TerminateRun(); }).console, "");
}

TEST(StopSequence, AFirstByteOpensTheConsole) {
  ProcessResult result = RunInChild([] {
    StandardOutput.WriteByte('7');
    StandardOutput.EndWriteGroup();
    TerminateRun();
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, "7");
}

TEST(StopSequence, ReportAndItsLineEndGoOutInOneWrite) {
  // A signal between two writes would leave the report cut.
  ScratchFolder folder;
  const std::string sizes = folder.Path("sizes");
  ProcessResult result = RunInChild([&] {
    SystemCallsOverride calls;
    calls.FollowScripts();
    fakeCalls.consoleSizes =
        ::open(sizes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    StandardOutput.WriteText("pending\r");
    FailRun(7, 0x1A2B);
  });
  EXPECT_EQ(result.exitStatus, 7);
  EXPECT_EQ(result.console, "pending\rRuntime error   7 at 00001A2B\r\n");
  EXPECT_EQ(ReadFileBytes(sizes), "8\n31\n");
}

// A line may grow only within the memory that the run may have, here a
// cgroup limit of 32 MiB that the system files of the test show: less the
// reserve for the rest of the program, 24 MiB. A longer line stops the run
// with 203 before it is written, as a failed allocation would.
TEST(MemoryBound, LineLongerThanTheMemoryOfTheRunStopsWith203) {
  ScratchFolder folder;
  const std::string in = folder.Path("in");
  const std::string out = folder.Path("out");
  const std::string cgroup = folder.Path("cgroup");
  const std::string limit = folder.Path("memory.max");
  const std::string mounts = folder.Path("mountinfo");
  WriteFileBytes(cgroup, "0::/job\n");
  WriteFileBytes(mounts, "26 22 0:23 / /sys/fs/cgroup rw - cgroup2 none rw\n");
  WriteFileBytes(limit, std::to_string(32 << 20) + "\n");
  const struct {
    std::size_t digits;  // one line of them, without a line end
    int exitStatus;
    std::string console;
  } cases[] = {
      {20'000'000, 0, Success(1)},
      {25'200'000, kOutOfMemory, MaskedReport(kOutOfMemory)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    WriteFileBytes(in, std::string(c.digits, '5'));
    ProcessSetup setup;
    setup.fileSizeLimit = std::uint64_t{32} << 20;  // the 20 MB line's output
    ProcessResult result = RunInChild(
        [&] {
          SystemCallsOverride calls;
          calls.FollowScripts();
          fakeCalls.openedInstead = {{"/proc/self/cgroup", cgroup},
                                     {"/proc/self/mountinfo", mounts},
                                     {"/sys/fs/cgroup/job/memory.max", limit}};
          InstallRunTimeFrame(FailRun);
          const char* arguments[] = {in.c_str(), out.c_str()};
          ConversionRun(arguments);
        },
        setup);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(MaskReportAddress(result.console), c.console);
    EXPECT_EQ(ReadFileBytes(out).size(), c.exitStatus == 0 ? c.digits + 2 : 0);
  }
}

// The checks that keep the input from being written, each made to fail or
// to find nothing, two at a time: a check that cannot be made stops the run
// with the code of its call, before the output is truncated, and is never
// taken as "no conflict". The run names the input as its output, or has
// standard error appended to it (the shell's `2>>in`).
namespace failing_checks {
enum Check : unsigned {
  kLockFindsNothing = 1,   // flock never conflicts, as on some network disks
  kReaderUnknown = 2,      // fstat of the open input fails (EIO: 31)
  kErrorFlagsUnknown = 4,  // fcntl(2, F_GETFL) fails (EBADF: 6)
  kErrorFileUnknown = 8,   // fstat(2) fails (ENOMEM: 8)
  // The first fcntl(1, F_GETFL), before anything is opened, fails (EINVAL:
  // 87); the look at the opening finds standard output a pipe.
  kOutputFlagsUnknown = 16,
};
unsigned failing;
int outputFd = -1;  // the descriptor of the output, once it is opened

int Open(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags, mode);
  if ((flags & O_ACCMODE) == O_WRONLY) outputFd = fd;
  return fd;
}
int Lock(int fd, int operation) {
  return (failing & kLockFindsNothing) != 0 ? 0 : ::flock(fd, operation);
}
int Fstat(int fd, struct stat* status) {
  int result = ::fstat(fd, status);
  int error = 0;
  if ((failing & kReaderUnknown) != 0 && outputFd >= 0 && fd > 2 &&
      fd != outputFd) {
    error = EIO;
  }
  if ((failing & kErrorFileUnknown) != 0 && fd == STDERR_FILENO) error = ENOMEM;
  if (error == 0) return result;
  errno = error;
  return -1;
}
int Fcntl(int fd, int command, int argument) {
  int error = 0;
  if (command == F_GETFL && fd == STDERR_FILENO &&
      (failing & kErrorFlagsUnknown) != 0) {
    error = EBADF;
  }
  if (command == F_GETFL && fd == STDOUT_FILENO &&
      (failing & kOutputFlagsUnknown) != 0) {
    failing &= ~kOutputFlagsUnknown;
    error = EINVAL;
  }
  if (error == 0) return ::fcntl(fd, command, argument);
  errno = error;
  return -1;
}
}  // namespace failing_checks

TEST(FailingChecks, StopTheRunBeforeTheInputIsWritten) {
  using namespace failing_checks;
  ScratchFolder folder;
  const std::string in = folder.Path("in");
  const std::string out = folder.Path("out");
  const std::string input = "3, 14;7\n";
  const struct {
    unsigned failing;
    int asOutput;      // the status when the output names the input
    int errorOnInput;  // the status with standard error appended to it
  } cases[] = {
      {0, 32, 32},
      {kLockFindsNothing, 32, 32},
      {kReaderUnknown, 32, 32},
      {kErrorFlagsUnknown, 6, 6},
      {kErrorFileUnknown, 8, 8},
      {kOutputFlagsUnknown, 87, 87},
      {kLockFindsNothing | kReaderUnknown, 31, 32},
      {kLockFindsNothing | kErrorFlagsUnknown, 6, 6},
      {kLockFindsNothing | kErrorFileUnknown, 8, 8},
      {kLockFindsNothing | kOutputFlagsUnknown, 87, 87},
      {kReaderUnknown | kErrorFlagsUnknown, 6, 6},
      {kReaderUnknown | kErrorFileUnknown, 8, 8},
      {kReaderUnknown | kOutputFlagsUnknown, 87, 87},
      {kErrorFlagsUnknown | kErrorFileUnknown, 6, 6},
      {kErrorFlagsUnknown | kOutputFlagsUnknown, 87, 87},
      {kErrorFileUnknown | kOutputFlagsUnknown, 87, 87},
  };
  for (const auto& c : cases) {
    for (bool errorOnInput : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "failing " << c.failing
                                        << (errorOnInput ? ", 2>>in" : ""));
      WriteFileBytes(in, input);
      ::unlink(out.c_str());
      ProcessResult result = RunInChild([&] {
        if (errorOnInput) {
          int fd = ::open(in.c_str(), O_WRONLY | O_APPEND);
          if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(251);
        }
        SystemCallsOverride calls;
        failing = c.failing;
        calls->open = Open;
        calls->flock = Lock;
        calls->fstat = Fstat;
        calls->fcntl = Fcntl;
        const char* arguments[] = {in.c_str(),
                                   errorOnInput ? out.c_str() : in.c_str()};
        ConversionRun(arguments);
      });
      int status = errorOnInput ? c.errorOnInput : c.asOutput;
      EXPECT_EQ(result.exitStatus, status);
      // Standard output that could not be looked at takes nothing.
      EXPECT_EQ(MaskReportAddress(result.console),
                status == 87 ? "" : MaskedReport(status));
      EXPECT_EQ(ReadFileBytes(in), input);
      EXPECT_EQ(::access(out.c_str(), F_OK) == 0, false);
    }
  }
}

// EINTR is never a failure: every call interrupted once is made again.
namespace interrupted_calls {
// Whether the call of this kind is interrupted: the first one is.
bool Interrupted(int kind) {
  static bool interrupted[8];
  if (interrupted[kind]) return false;
  interrupted[kind] = true;
  errno = EINTR;
  return true;
}
}  // namespace interrupted_calls

TEST(InterruptedCalls, AreMadeAgain) {
  using interrupted_calls::Interrupted;
  ScratchFolder folder;
  const std::string in = folder.Path("in");
  const std::string out = folder.Path("out");
  const std::string console = folder.Path("console");
  WriteFileBytes(in, "3, 14;7\n1\n");
  WriteFileBytes(out, "old\n");
  ProcessSetup setup;
  setup.standardOutputPath = console;  // so that NoteRunFiles looks
  ProcessResult result = RunInChild(
      [&] {
        SystemCallsOverride calls;
        calls->open = [](const char* path, int flags, mode_t mode) {
          return Interrupted(0) ? -1 : ::open(path, flags, mode);
        };
        calls->read = [](int fd, void* buffer, size_t size) -> ssize_t {
          return Interrupted(1) ? -1 : ::read(fd, buffer, size);
        };
        calls->fstat = [](int fd, struct stat* status) {
          return Interrupted(2) ? -1 : ::fstat(fd, status);
        };
        calls->stat = [](const char* path, struct stat* status) {
          return Interrupted(3) ? -1 : ::stat(path, status);
        };
        calls->fcntl = [](int fd, int command, int argument) {
          return Interrupted(4) ? -1 : ::fcntl(fd, command, argument);
        };
        calls->flock = [](int fd, int operation) {
          return Interrupted(5) ? -1 : ::flock(fd, operation);
        };
        calls->ftruncate = [](int fd, off_t length) {
          return Interrupted(6) ? -1 : ::ftruncate(fd, length);
        };
        calls->write = [](int fd, const void* buffer, size_t size) -> ssize_t {
          return Interrupted(7) ? -1 : ::write(fd, buffer, size);
        };
        const char* arguments[] = {in.c_str(), out.c_str()};
        ConversionRun(arguments);
      },
      setup);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(console), Success(2));
  EXPECT_EQ(ReadFileBytes(out), "03 14 07\r\n1\r\n");
}

}  // namespace
}  // namespace numnorm
