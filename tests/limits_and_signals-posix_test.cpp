// Linux-only end-to-end runs that no sanitizer may watch: resource limits,
// stop signals and provoked faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linux_end_to_end-posix.h"

namespace numnorm::testing {
namespace {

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
  // The time from the first signal to the end is in *stopTime. inChild
  // runs in the child before the start, as a caller's own set-up would.
  ProcessResult RunAndSignal(std::vector<std::string> arguments,
                             std::vector<std::pair<int, int>> signals,
                             std::chrono::duration<double>* stopTime,
                             std::function<void()> inChild = {}) {
    ProcessSetup setup;
    setup.inChild = [this, inChild] {
      Redirect(1, console_, O_WRONLY);
      if (inChild) inChild();
    };
    setup.whileRunning = [&](int pid) {
      auto start = std::chrono::steady_clock::now();
      std::optional<std::chrono::steady_clock::time_point> firstSignal;
      for (auto [milliseconds, signal] : signals) {
        std::this_thread::sleep_until(start +
                                      std::chrono::milliseconds(milliseconds));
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

// The bound rests on no timer signal: a caller that blocks or ignores
// SIGALRM does not make the stop wait on the console for ever.
TEST_F(BlockedConsole, StopBoundHoldsWhateverTheCallerDidWithTimerSignals) {
  ASSERT_EQ(::write(inputWriter_, "1 2\n", 4), 4);
  const std::pair<const char*, std::function<void()>> callers[] = {
      {"SIGALRM blocked",
       [] {
         sigset_t timer;
         sigemptyset(&timer);
         sigaddset(&timer, SIGALRM);
         if (::sigprocmask(SIG_BLOCK, &timer, nullptr) != 0) ::_exit(252);
       }},
      {"SIGALRM ignored", [] { ::signal(SIGALRM, SIG_IGN); }},
  };
  for (const auto& [caller, inChild] : callers) {
    SCOPED_TRACE(caller);
    std::chrono::duration<double> stopTime;
    ProcessResult result =
        RunAndSignal({in_, out_}, {{300, SIGTERM}}, &stopTime, inChild);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 217);
    EXPECT_LT(stopTime.count(), 3.0);
  }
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
  ProcessResult result = RunAndSignal({folder_.Path("missing"), out_},
                                      {{1500, SIGHUP}}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_LT(stopTime.count(), 0.8);
}

// A file-size limit stops the run with 223 at the block that crosses it,
// and the output keeps the whole blocks before it: a block the system took
// only in part is cut back.
TEST_F(LinuxEndToEnd, FileSizeLimitLeavesWholeBlocks) {
  const struct {
    std::uint64_t limit;
    int lines;          // of 28 bytes out each
    int countsPending;  // counts written before the failing block
    std::size_t kept;   // bytes left in the output
  } cases[] = {
      // The second block is due during line 10; nothing of it goes in.
      {128, 20, 9, 128},
      // The system takes 104 bytes of the eighth block, due during line
      // 37, then refuses the rest.
      {1000, 40, 36, 7 * 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::string input;
    std::string written;
    for (int i = 0; i < c.lines; ++i) {
      input += "1 2 3 4 5 6 7 8 9\n";
      written += "01 02 03 04 05 06 07 08 09\r\n";
    }
    WriteFileBytes(in_, input);
    ProcessSetup setup;
    setup.limits = {{RLIMIT_FSIZE, c.limit}};
    ProcessResult result = Run({in_, out_}, setup);
    EXPECT_EQ(result.exitStatus, 223);
    EXPECT_EQ(MaskReportAddress(result.console),
              Counts(c.countsPending) + MaskedReport(223));
    EXPECT_EQ(ReadFileBytes(out_), written.substr(0, c.kept));
  }
}

TEST_F(LinuxEndToEnd, LineTooLongForTheMemoryLimitStopsWith203) {
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "the address-space limit would bind qemu, whose code "
                    "buffer alone takes 128 MiB";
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
  EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(203));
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
  EXPECT_EQ(MaskReportAddress(result.console), Counts(1) + MaskedReport(217));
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
    EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(217));
  }
}

// A stop signal that the caller ignored (nohup, a shell's background
// command) stays ignored: the run goes on to its end. One that is not
// ignored stops it with 217.
TEST_F(LinuxEndToEnd, StopSignalsIgnoredAtStartStayIgnored) {
  const std::string fifo = folder_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool ignored : {true, false}) {
      SCOPED_TRACE(std::string(::strsignal(signal)) +
                   (ignored ? ", ignored" : ", not ignored"));
      // Held open for writing (by us alone), so the input ends when we say.
      int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, "1 2\n", 4), 4);
      ProcessSetup setup;
      setup.inChild = [signal, ignored] {
        if (ignored) ::signal(signal, SIG_IGN);
      };
      setup.whileRunning = [signal, writer](int pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!::write(writer, "3\n", 2);
        ::close(writer);
      };
      ProcessResult result = Run({fifo, out_}, setup);
      EXPECT_EQ(result.signal, 0);
      if (ignored) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.console, Success(2));
        EXPECT_EQ(ReadFileBytes(out_), "01 02\r\n3\r\n");
      } else {
        EXPECT_EQ(result.exitStatus, 217);
        EXPECT_EQ(MaskReportAddress(result.console),
                  Counts(1) + MaskedReport(217));
      }
    }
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
    if (std::string_view(fault) == "divide" && !kDivisionByZeroFaults) continue;
    ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {fault});
    std::string line =
        SourceLine(FAULT_PROVOKER_BINARY, ReportAddress(result.console));
    EXPECT_NE(line.find(sourceFile), std::string::npos)
        << fault << ": " << line;
  }
}

}  // namespace
}  // namespace numnorm::testing
