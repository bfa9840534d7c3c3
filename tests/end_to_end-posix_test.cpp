// End-to-end runs that only Linux can show: devices, FIFOs, standard
// streams, resource limits, signals and provoked faults.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

using namespace std::string_literals;

std::string Counts(int lines) { return testing::Counts(1, lines); }

std::string Report(int number) { return MaskedReport(number); }

// The address shown in a report, for addr2line.
std::string ReportAddress(const std::string& console) {
  std::smatch match;
  static const std::regex address("Runtime error [ 0-9]{3} at ([0-9A-F]{8})\r\n");
  return std::regex_search(console, match, address) ? match[1].str() : "";
}

std::string SourceLine(const std::string& binary, const std::string& address) {
  std::string command = "addr2line -e '" + binary + "' 0x" + address;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string line;
  std::array<char, 512> buffer;
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) {
    line += buffer.data();
  }
  return line;
}

class LinuxEndToEnd : public ::testing::Test {
 protected:
  ProcessResult Run(std::vector<std::string> arguments, const ProcessSetup& setup = {}) {
    return RunProgram(NUMNORM_BINARY, arguments, setup);
  }
  ScratchFolder folder_;
  const std::string in_ = folder_.Path("in");
  const std::string out_ = folder_.Path("out");
};

TEST_F(LinuxEndToEnd, WritesToCharacterDevices) {
  WriteFileBytes(in_, "1 2\n3\n");
  ProcessResult null = Run({in_, "/dev/null"});
  EXPECT_EQ(null.exitStatus, 0);
  EXPECT_EQ(null.console, Counts(2) + "\r\n");

  // /dev/full is written through at the first line, before any count.
  ProcessResult full = Run({in_, "/dev/full"});
  EXPECT_EQ(full.exitStatus, 112);
  EXPECT_EQ(MaskReportAddress(full.console), Report(112));
}

TEST_F(LinuxEndToEnd, ReadsStandardInputAndWritesStandardOutputByName) {
  WriteFileBytes(in_, "3, 14;7\n");
  ProcessSetup setup;
  setup.standardInput = in_;
  ProcessResult result = Run({"/dev/stdin", "/dev/stdout"}, setup);
  EXPECT_EQ(result.exitStatus, 0);
  // Both channels hold their text until they close: the output at the end
  // of the run, the console at the end of the process.
  EXPECT_EQ(result.console, "03 14 07\r\n" + Counts(1) + "\r\n");
}

TEST_F(LinuxEndToEnd, ReadsAndWritesFifos) {
  const std::string fifoIn = folder_.Path("fifo in");
  const std::string fifoOut = folder_.Path("fifo out");
  ASSERT_EQ(::mkfifo(fifoIn.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(fifoOut.c_str(), 0600), 0);
  std::string received;
  std::thread writer([&] {
    int fd = ::open(fifoIn.c_str(), O_WRONLY);
    std::string data = "1 2\r\n";
    for (int i = 0; i < 100; ++i) ::write(fd, data.data(), data.size());
    ::close(fd);  // the writer goes: the input ends
  });
  std::thread reader([&] {
    int fd = ::open(fifoOut.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
  });
  ProcessResult result = Run({fifoIn, fifoOut});
  writer.join();
  reader.join();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, Counts(100) + "\r\n");
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "01 02\r\n";
  EXPECT_EQ(received, expected);
}

TEST_F(LinuxEndToEnd, SendsTheSameConsoleBytesToAFile) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += "x\n";
  WriteFileBytes(in_, input);
  ProcessSetup setup;
  setup.standardOutputPath = folder_.Path("console");
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(folder_.Path("console")), Counts(200) + "\r\n");
}

TEST_F(LinuxEndToEnd, ClosedStandardOutputStopsAtTheFirstCount) {
  WriteFileBytes(in_, "1\n2\n");
  ProcessSetup setup;
  setup.closeStandardOutput = true;
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 105);
  // The first line never left the output channel's buffer.
  EXPECT_EQ(ReadFileBytes(out_), "");
}

TEST_F(LinuxEndToEnd, BrokenStandardOutputPipe) {
  ProcessSetup setup;
  setup.brokenStandardOutput = true;
  // Counts that fill a block fail while the run goes on: 232.
  std::string input;
  for (int i = 0; i < 100; ++i) input += "7\n";
  WriteFileBytes(in_, input);
  EXPECT_EQ(Run({in_, out_}, setup).exitStatus, 232);
  // Counts that all wait for the last write-out are lost without a failure:
  // the output file is complete by then.
  WriteFileBytes(in_, "7\n8\n");
  EXPECT_EQ(Run({in_, out_}, setup).exitStatus, 0);
  EXPECT_EQ(ReadFileBytes(out_), "7\r\n8\r\n");
}

TEST_F(LinuxEndToEnd, RefusesLinksToTheInputAsOutput) {
  WriteFileBytes(in_, "5 6\r\n");
  const std::string hard = folder_.Path("hard");
  const std::string soft = folder_.Path("soft");
  ASSERT_EQ(::link(in_.c_str(), hard.c_str()), 0);
  ASSERT_EQ(::symlink(in_.c_str(), soft.c_str()), 0);
  for (const std::string& output : {hard, soft}) {
    ProcessResult result = Run({in_, output});
    EXPECT_EQ(result.exitStatus, 32);
    EXPECT_EQ(MaskReportAddress(result.console), Report(32));
    EXPECT_EQ(ReadFileBytes(in_), "5 6\r\n");
  }
}

TEST_F(LinuxEndToEnd, ReportAddressNamesTheSourceLineOfTheCheck) {
  ProcessResult missing = Run({folder_.Path("missing"), out_});
  WriteFileBytes(in_, "1\n");
  ProcessResult same = Run({in_, in_});
  std::string missingLine = SourceLine(NUMNORM_BINARY, ReportAddress(missing.console));
  std::string sameLine = SourceLine(NUMNORM_BINARY, ReportAddress(same.console));
  EXPECT_NE(missingLine.find("conversion_run.cpp:"), std::string::npos) << missingLine;
  EXPECT_NE(sameLine.find("conversion_run.cpp:"), std::string::npos) << sameLine;
  EXPECT_NE(missingLine, sameLine) << "two checks share one location";
}

// In the child: puts a file on a standard descriptor as a shell would.
void Redirect(int fd, const std::string& path, int flags) {
  int file = ::open(path.c_str(), flags, 0666);
  if (file < 0 || ::dup2(file, fd) < 0) ::_exit(252);
  ::close(file);
}

constexpr int kTruncate = O_WRONLY | O_CREAT | O_TRUNC;
constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;

// A file that is the input or the output and is also open for writing on
// one of the process's own standard descriptors is refused like any other
// writer: the counts would overwrite the output, or the run would read its
// own console text. Standard output is then written nothing at all.
TEST_F(LinuxEndToEnd, StandardDescriptorsWritingTheInputOrOutputAreRefused) {
  const std::string input = "1 2\n3\n";
  const std::string converted = "01 02\r\n3\r\n";
  const std::string other = folder_.Path("other");
  const struct {
    const char* shell;  // what the redirection looks like in a shell
    int fd;
    const std::string& path;
    int flags;
    int exitStatus;
    std::string console;                // what the console pipe receives
    std::optional<std::string> output;  // {out} afterwards; none: not made
  } cases[] = {
      {"> out", 1, out_, kTruncate, 32, "", ""},
      {">> out", 1, out_, kAppend, 32, "", "keep me\r\n"},
      {"2> out", 2, out_, kTruncate, 32, Report(32), ""},
      {">> in", 1, in_, kAppend, 32, "", std::nullopt},
      {"1<> in", 1, in_, O_RDWR, 32, "", std::nullopt},
      {"2>> in", 2, in_, kAppend, 32, Report(32), std::nullopt},
      {"0<> in", 0, in_, O_RDWR, 32, Report(32), std::nullopt},
      {"< in", 0, in_, O_RDONLY, 0, Counts(2) + "\r\n", converted},
      {"> other", 1, other, kTruncate, 0, "", converted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    ::unlink(out_.c_str());
    ::unlink(other.c_str());
    WriteFileBytes(in_, input);
    if (&c.path == &out_) WriteFileBytes(out_, "keep me\r\n");
    ProcessSetup setup;
    setup.inChild = [&] { Redirect(c.fd, c.path, c.flags); };
    ProcessResult result = Run({in_, out_}, setup);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(MaskReportAddress(result.console), c.console);
    EXPECT_EQ(ReadFileBytes(in_), input) << "the input was changed";
    if (c.output) {
      EXPECT_EQ(ReadFileBytes(out_), *c.output);
    } else {
      EXPECT_FALSE(FileExists(out_)) << "an output file was made";
    }
    if (&c.path == &other) {
      EXPECT_EQ(ReadFileBytes(other), Counts(2) + "\r\n");
    }
  }
}

TEST_F(LinuxEndToEnd, StandardInputAndErrorClosedAtStart) {
  WriteFileBytes(in_, "5,6\n");
  ProcessSetup setup;
  setup.inChild = [] {
    ::close(0);
    ::close(2);
  };
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, Counts(1) + "\r\n");
  EXPECT_EQ(ReadFileBytes(out_), "05 06\r\n");
}

// Without /dev/null (a minimal container), closed standard descriptors are
// still held, so the output file never becomes standard output and the
// console text never lands in it. Needs a mount namespace: root only.
TEST_F(LinuxEndToEnd, ClosedStandardDescriptorsAreHeldWithoutDevNull) {
  WriteFileBytes(in_, "1\n2\n");
  ProcessSetup setup;
  setup.inChild = [] {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(253);
    // Private first, so that nothing reaches the machine's own /dev.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
      ::_exit(253);
    }
    ::close(0);
    ::close(1);
  };
  ProcessResult result = Run({in_, out_}, setup);
  if (result.exitStatus == 253) GTEST_SKIP() << "no mount namespace for this user";
  EXPECT_EQ(result.exitStatus, 105);
  EXPECT_EQ(ReadFileBytes(in_), "1\n2\n");
  // The first line never left the output channel's buffer.
  EXPECT_EQ(ReadFileBytes(out_), "");
}

// A standard output that is a non-blocking pipe and full takes no more:
// an ordinary failure, 31, not a sharing violation.
TEST_F(LinuxEndToEnd, FullNonBlockingStandardOutputIs31) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "7\n";  // counts past 64 KiB
  WriteFileBytes(in_, input);
  ProcessSetup setup;
  setup.inChild = [] {
    int ends[2];  // the reading end stays open in the child and is never read
    if (::pipe(ends) != 0 || ::fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0 ||
        ::dup2(ends[1], 1) < 0) {
      ::_exit(252);
    }
  };
  EXPECT_EQ(Run({in_, out_}, setup).exitStatus, 31);
}

// Standard output on a FIFO that is full and that nobody reads: it is held
// open here for reading, so writes to it wait instead of failing.
class BlockedConsole : public LinuxEndToEnd {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(console_.c_str(), 0600), 0);
    reader_ = ::open(console_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
    int writer = ::open(console_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string fill(4096, 'f');
    while (::write(writer, fill.data(), fill.size()) > 0) {
    }
    ::close(writer);
    // An input that never ends: a FIFO held open for writing.
    ASSERT_EQ(::mkfifo(in_.c_str(), 0600), 0);
    inputWriter_ = ::open(in_.c_str(), O_RDWR);
    ASSERT_GE(inputWriter_, 0);
  }
  void TearDown() override {
    ::close(reader_);
    ::close(inputWriter_);
  }

  // Runs numnorm with the blocked console; signals sends each signal after
  // its delay (from the start), then waits up to ten seconds for the end.
  // The time from the first signal to the end is in *stopTime.
  ProcessResult RunAndSignal(std::vector<std::string> arguments,
                             std::vector<std::pair<int, int>> signals,
                             std::chrono::duration<double>* stopTime) {
    ProcessSetup setup;
    setup.inChild = [this] { Redirect(1, console_, O_WRONLY); };
    setup.whileRunning = [&](int pid) {
      auto start = std::chrono::steady_clock::now();
      std::optional<std::chrono::steady_clock::time_point> firstSignal;
      for (auto [milliseconds, signal] : signals) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(milliseconds));
        ::kill(pid, signal);
        if (!firstSignal) firstSignal = std::chrono::steady_clock::now();
      }
      siginfo_t info;
      for (int i = 0; i < 1000; ++i) {
        info.si_pid = 0;
        ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
        if (info.si_pid == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      *stopTime = std::chrono::steady_clock::now() - *firstSignal;
      if (info.si_pid != pid) ::kill(pid, SIGKILL);
    };
    return Run(arguments, setup);
  }

  const std::string console_ = folder_.Path("console");
  int reader_ = -1;
  int inputWriter_ = -1;
};

TEST_F(BlockedConsole, SignalStopWaitsOnStandardOutputForAboutASecond) {
  ASSERT_EQ(::write(inputWriter_, "1 2\n", 4), 4);
  std::chrono::duration<double> stopTime;
  ProcessResult result = RunAndSignal({in_, out_}, {{300, SIGTERM}}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);
  EXPECT_LT(stopTime.count(), 3.0);
}

TEST_F(BlockedConsole, SecondStopSignalEndsTheStopAtOnce) {
  ASSERT_EQ(::write(inputWriter_, "1 2\n", 4), 4);
  std::chrono::duration<double> stopTime;
  ProcessResult result =
      RunAndSignal({in_, out_}, {{300, SIGTERM}, {400, SIGINT}}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);  // the status of the first stop
  EXPECT_LT(stopTime.count(), 0.8) << "the second signal did not end the stop";
}

TEST_F(BlockedConsole, FailureStopWaitsUntilAStopSignalEndsItWithItsStatus) {
  // The missing input's report waits on the console as long as it takes;
  // a stop signal then ends the process with the failure's own status.
  std::chrono::duration<double> stopTime;
  ProcessResult result =
      RunAndSignal({folder_.Path("missing"), out_}, {{1500, SIGHUP}}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_LT(stopTime.count(), 0.8);
}

// Limits and faults: these cannot run under a sanitizer.

TEST_F(LinuxEndToEnd, FileSizeLimitStopsAfterTheFirstBlock) {
  std::string input;
  for (int i = 0; i < 20; ++i) input += "1 2 3 4 5 6 7 8 9\n";  // 28 bytes out
  WriteFileBytes(in_, input);
  ProcessSetup setup;
  setup.limits = {{RLIMIT_FSIZE, 128}};
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 223);
  // The second block is due during line 10; counts 1 to 9 were pending.
  EXPECT_EQ(MaskReportAddress(result.console), Counts(9) + Report(223));
  std::string written;
  for (int i = 0; i < 5; ++i) written += "01 02 03 04 05 06 07 08 09\r\n";
  EXPECT_EQ(ReadFileBytes(out_), written.substr(0, 128));
}

TEST_F(LinuxEndToEnd, FileSizeLimitInsideABlockLeavesWholeBlocks) {
  std::string input;
  for (int i = 0; i < 40; ++i) input += "1 2 3 4 5 6 7 8 9\n";
  WriteFileBytes(in_, input);
  ProcessSetup setup;
  // The system takes 104 bytes of the eighth block, then refuses the rest.
  setup.limits = {{RLIMIT_FSIZE, 1000}};
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 223);
  // The eighth block is due during line 37.
  EXPECT_EQ(MaskReportAddress(result.console), Counts(36) + Report(223));
  std::string written;
  for (int i = 0; i < 40; ++i) written += "01 02 03 04 05 06 07 08 09\r\n";
  EXPECT_EQ(ReadFileBytes(out_), written.substr(0, 7 * 128));
}

TEST_F(LinuxEndToEnd, LineTooLongForTheMemoryLimitStopsWith203) {
  // A sparse file: one line of 256 MiB of NUL bytes, under a 128 MiB limit.
  int fd = ::open(in_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 256 << 20), 0);
  ::close(fd);
  ProcessSetup setup;
  setup.limits = {{RLIMIT_AS, 128 << 20}};
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 203);
  EXPECT_EQ(MaskReportAddress(result.console), Report(203));
  EXPECT_NE(SourceLine(NUMNORM_BINARY, ReportAddress(result.console))
                .find("memory_failure.cpp"),
            std::string::npos);
}

TEST_F(LinuxEndToEnd, InterruptSignalWhileReadingAFifoStopsWith217) {
  const std::string fifo = folder_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, so the input never ends by itself.
  int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "1 2\n", 4), 4);
  ProcessSetup setup;
  setup.whileRunning = [](int pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGINT);
  };
  ProcessResult result = Run({fifo, out_}, setup);
  ::close(writer);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);
  // The first count was still pending in the console's buffer.
  EXPECT_EQ(MaskReportAddress(result.console), Counts(1) + Report(217));
}

TEST_F(LinuxEndToEnd, TerminateAndHangupStopWith217) {
  for (int signal : {SIGTERM, SIGHUP}) {
    const std::string fifo = folder_.Path("fifo" + std::to_string(signal));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR);
    ProcessSetup setup;
    setup.whileRunning = [signal](int pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, signal);
    };
    ProcessResult result = Run({fifo, out_}, setup);
    ::close(writer);
    EXPECT_EQ(result.exitStatus, 217) << signal;
    EXPECT_EQ(MaskReportAddress(result.console), Report(217));
  }
}

// The exit statuses and reports of the provoked faults are rows for every
// runner; here, that their addresses lead addr2line to the faulting line.
TEST(LinuxFault, ReportAddressesNameTheFaultingSource) {
  const std::pair<const char*, const char*> cases[] = {
      {"segv", "fault_provoker.cpp"},
      {"divide", "fault_provoker.cpp"},
      {"stack", "fault_provoker.cpp"},
      {"memory", "memory_failure.cpp"},
  };
  for (const auto& [fault, sourceFile] : cases) {
    ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {fault});
    std::string line = SourceLine(FAULT_PROVOKER_BINARY, ReportAddress(result.console));
    EXPECT_NE(line.find(sourceFile), std::string::npos) << fault << ": " << line;
  }
}

}  // namespace
}  // namespace numnorm::testing
