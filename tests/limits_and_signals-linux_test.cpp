// Linux-only end-to-end runs that no sanitizer may watch: resource limits,
// stop signals and provoked faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linux_end_to_end-posix.h"
#include "textio/line.h"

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

  // Runs numnorm with the blocked console and sends it the signals one
  // after the other, each once numnorm waits: the first when it waits for
  // input or on the console, each further one when the stop that the one
  // before began waits on the console. Then waits up to ten seconds for the
  // end. The time from the first signal to the end is in *stopTime, the
  // time that the first signal took to be taken in *takenTime. inChild
  // runs in the child before the start, as a caller's own set-up would.
  ProcessResult RunAndSignal(std::vector<std::string> arguments,
                             std::vector<int> signals,
                             std::chrono::duration<double>* stopTime,
                             std::function<void()> inChild = {},
                             std::chrono::duration<double>* takenTime = {}) {
    ProcessSetup setup;
    setup.inChild = [this, inChild] {
      Redirect(1, console_, O_WRONLY);
      if (inChild) inChild();
    };
    setup.whileRunning = [&](int pid) {
      std::optional<std::chrono::steady_clock::time_point> firstSignal;
      for (int signal : signals) {
        if (!AwaitWaiting(pid)) {
          ADD_FAILURE() << "numnorm ended, or did not wait, before signal "
                        << signal;
          break;
        }
        if (firstSignal && takenTime) {
          *takenTime = std::chrono::steady_clock::now() - *firstSignal;
        }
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
      *stopTime = std::chrono::steady_clock::now() -
                  firstSignal.value_or(std::chrono::steady_clock::now());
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
  ProcessResult result = RunAndSignal({in_, out_}, {SIGTERM}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);
  // Without the bound the stop would wait until it is killed, after ten
  // seconds; a loaded machine may add some to the second.
  EXPECT_LT(stopTime.count(), 5.0);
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
        RunAndSignal({in_, out_}, {SIGTERM}, &stopTime, inChild);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 217);
    EXPECT_LT(stopTime.count(), 5.0);
  }
}

// A stop that waits on the console ends no sooner than a second after its
// signal; one that ends at once is told from it by ending well before. The
// bound leaves a loaded machine most of that second.
constexpr double kAtOnce = 0.9;

TEST_F(BlockedConsole, SecondStopSignalEndsTheStopAtOnce) {
  ASSERT_EQ(::write(inputWriter_, "1 2\n", 4), 4);
  std::chrono::duration<double> stopTime;
  std::chrono::duration<double> takenTime{};
  ProcessResult result =
      RunAndSignal({in_, out_}, {SIGTERM, SIGINT}, &stopTime, {}, &takenTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);  // the status of the first stop
  if (takenTime.count() > kAtOnce / 2) {
    GTEST_SKIP() << "the first signal took " << takenTime.count()
                 << " s to be taken: too slow here to tell an end at once "
                    "from the stop's one-second bound";
  }
  EXPECT_LT(stopTime.count(), kAtOnce)
      << "the second signal did not end the stop";
}

TEST_F(BlockedConsole, FailureStopWaitsUntilAStopSignalEndsItWithItsStatus) {
  // The missing input's report waits on the console as long as it takes;
  // a stop signal then ends the process with the failure's own status.
  std::chrono::duration<double> stopTime;
  ProcessResult result =
      RunAndSignal({folder_.Path("missing"), out_}, {SIGHUP}, &stopTime);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_LT(stopTime.count(), kAtOnce);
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

// A console file whose size limit the last block of counts crosses: the
// counts of 123 lines take three whole blocks, and the third goes out at
// the final line end, whose check stops the run. The report cannot be
// written either; the output file is whole.
TEST_F(LinuxEndToEnd, ConsoleFileFullAtTheFinalLineEnd) {
  std::string input;
  std::string written;
  for (int i = 0; i < 123; ++i) {
    input += "x\n";
    written += "\r\n";
  }
  WriteFileBytes(in_, input);
  const std::string console = folder_.Path("console");
  ProcessSetup setup;
  setup.standardOutputPath = console;
  setup.limits = {{RLIMIT_FSIZE, 256}};
  ProcessResult result = Run({in_, out_}, setup);
  EXPECT_EQ(result.exitStatus, 223);
  ASSERT_EQ(Counts(123).size(), 3 * 128u);
  EXPECT_EQ(ReadFileBytes(console), Counts(123).substr(0, 256));
  EXPECT_EQ(ReadFileBytes(out_), written);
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
  // The source line where the program's debug information is at hand (an
  // installed program's comes with its debug-symbols package).
  if (WhySourceLinesAreUnknown().empty()) {
    EXPECT_NE(SourceLine(NUMNORM_BINARY, ReportAddress(result.console))
                  .find("memory_failure.cpp"),
              std::string::npos);
  }
}

// An allocation that the system refuses (malloc giving NULL, under a data
// limit) is the line's storage failure, with the line as it was.
TEST(LinuxLine, AnAllocationRefusedIsAStorageFailure) {
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "qemu-user keeps a data limit from the host, where it "
                    "would bind qemu itself: nothing refuses the allocation";
  ProcessResult result = RunInChild([] {
    struct rlimit limit = {std::uint64_t{64} << 20, std::uint64_t{64} << 20};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(9);
    Line::BoundStorage(nullptr);
    static Line* line = nullptr;
    Line::OnStorageFailure([] { ::_exit(line->View() == "kept" ? 7 : 8); });
    line = new Line("kept");
    line->Reserve(std::size_t{256} << 20);
    ::_exit(0);
  });
  EXPECT_EQ(result.exitStatus, 7);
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
    EXPECT_TRUE(AwaitWaiting(pid)) << "numnorm did not wait for input";
    ::kill(pid, SIGINT);
  };
  ProcessResult result = Run({fifo, out_}, setup);
  ::close(writer);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 217);
  // The first count was still pending in the console's buffer.
  EXPECT_EQ(MaskReportAddress(result.console), Counts(1) + MaskedReport(217));
}

// SIGINT while numnorm waits on a full console (a FIFO), in the write-out
// of a block that may end inside a count: the stop waits for the end of
// that count's write group, so that the console holds whole counts, then
// the report. The console is read a little first, so that the block that
// waits is another one.
TEST_F(LinuxEndToEnd, InterruptSignalInACountsWriteGroupFollowsWholeCounts) {
  // More counts than a pipe holds.
  constexpr int kLines = 20000;
  WriteFileBytes(in_, [] {
    std::string input;
    for (int k = 0; k < kLines; ++k) input += "7\n";
    return input;
  }());
  for (std::size_t first : {0, 4096, 8192}) {
    SCOPED_TRACE(std::to_string(first) + " bytes read before the signal");
    const std::string fifo = folder_.Path("console" + std::to_string(first));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
    std::string console;
    ProcessSetup setup;
    setup.standardOutputPath = fifo;
    setup.whileRunning = [&](int pid) {
      char buffer[65536];
      EXPECT_TRUE(AwaitWaiting(pid)) << "numnorm did not wait for the console";
      while (console.size() < first) {
        ssize_t got = ::read(reader, buffer, first - console.size());
        if (got <= 0) return;
        console.append(buffer, static_cast<std::size_t>(got));
      }
      EXPECT_TRUE(AwaitWaiting(pid)) << "numnorm did not wait for the console";
      ::kill(pid, SIGINT);
      for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
        console.append(buffer, static_cast<std::size_t>(got));
      }
    };
    ProcessResult result = Run({in_, out_}, setup);
    ::close(reader);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 217);
    console = MaskReportAddress(console);
    const std::string report = MaskedReport(217);
    ASSERT_GT(console.size(), report.size());
    const std::size_t before = console.size() - report.size();
    EXPECT_EQ(console.substr(before), report);
    const auto counts = static_cast<int>(
        std::count(console.begin(), console.begin() + before, '\r'));
    EXPECT_LT(counts, kLines);
    EXPECT_TRUE(console.compare(0, before, Counts(counts)) == 0)
        << "the console before the report ends in "
        << HexDump(console.substr(before < 32 ? 0 : before - 32, 32));
  }
}

TEST_F(LinuxEndToEnd, TerminateAndHangupStopWith217) {
  for (int signal : {SIGTERM, SIGHUP}) {
    const std::string fifo = folder_.Path("fifo" + std::to_string(signal));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = ::open(fifo.c_str(), O_RDWR);
    ProcessSetup setup;
    setup.whileRunning = [signal](int pid) {
      EXPECT_TRUE(AwaitWaiting(pid)) << "numnorm did not wait for input";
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
        // The signal comes while numnorm waits for input, and the next line
        // only once it was taken (or dropped, as an ignored one is).
        EXPECT_TRUE(AwaitWaiting(pid)) << "numnorm did not wait for input";
        ::kill(pid, signal);
        AwaitWaiting(pid);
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

// A fault signal that the caller blocked before the start cannot wait: the
// kernel would kill the process at the fault, without a report. The run
// unblocks them, so the report comes all the same.
TEST(LinuxFault, FaultSignalsBlockedByTheCallerStillGiveTheReport) {
  const std::pair<const char*, int> cases[] = {
      {"segv", 216},
      {"stack", 202},
      {"divide", kDivisionByZero == DivisionByZero::kRaisesSignal ? 255 : 200},
  };
  for (const auto& [fault, number] : cases) {
    SCOPED_TRACE(fault);
    if (std::string_view(fault) == "divide" && !DivisionByZeroShowsHere())
      continue;
    ProcessSetup setup;
    setup.inChild = [] {
      sigset_t faults;
      sigemptyset(&faults);
      for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaddset(&faults, signal);
      if (::sigprocmask(SIG_BLOCK, &faults, nullptr) != 0) ::_exit(252);
    };
    ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {fault}, setup);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, number);
    EXPECT_EQ(MaskReportAddress(result.console),
              "pending\r" + MaskedReport(number));
  }
}

// A run in the background of a terminal that stops the writes of
// background jobs (stty tostop): its first count stops it, as job control
// wants. Told to end as a shell's `kill %1` does (SIGTERM, then SIGCONT),
// it writes that count, whose write group the signal came in, then its
// report, and ends with 217 instead of stopping again.
TEST_F(LinuxEndToEnd, BackgroundRunOnATerminalWithTostopEndsWhenTold) {
  WriteFileBytes(in_, "1 2\n3\n");
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);
  const std::string in = in_;
  const std::string out = out_;
  // The shell: a session of its own on the terminal, and numnorm in a
  // process group of its own, not the terminal's foreground one. It ends
  // with numnorm's status, or with 240 and more when the job did not do as
  // said: 246 not stopped at its count, 247 stopped again, 248 ended by a
  // signal, 249 still running after five seconds. A session leader may
  // not lead a process group before: the shell starts in this one.
  ProcessSetup inThisGroup;
  inThisGroup.ownProcessGroup = false;
  ProcessResult shell = RunInChild(
      [&] {
        if (::setsid() < 0) ::_exit(241);
        int slave =
            ::open(terminalName.c_str(), O_RDWR);  // now the controlling
        struct termios modes;
        if (slave < 0 || ::tcgetattr(slave, &modes) != 0) ::_exit(242);
        ::cfmakeraw(&modes);
        modes.c_lflag |= TOSTOP;
        if (::tcsetattr(slave, TCSANOW, &modes) != 0) ::_exit(243);
        pid_t job = ::fork();
        if (job == 0) {
          // The job goes with the shell, should the test kill the shell
          // first at its time limit.
          ::prctl(PR_SET_PDEATHSIG, SIGKILL);
          ::setpgid(0, 0);
          ::dup2(slave, STDOUT_FILENO);
          ::close(slave);
          // A cross build's numnorm starts through its emulator.
          if (*NUMNORM_EMULATOR) {
            ::execl(NUMNORM_EMULATOR, NUMNORM_EMULATOR, NUMNORM_BINARY,
                    in.c_str(), out.c_str(), static_cast<char*>(nullptr));
          } else {
            ::execl(NUMNORM_BINARY, NUMNORM_BINARY, in.c_str(), out.c_str(),
                    static_cast<char*>(nullptr));
          }
          ::_exit(244);
        }
        ::setpgid(job, job);
        int status;
        if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(245);
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != SIGTTOU) ::_exit(246);
        ::kill(job, SIGTERM);
        ::kill(job, SIGCONT);
        for (int i = 0; i < 500; ++i) {
          if (::waitpid(job, &status, WNOHANG | WUNTRACED) == job) {
            if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
            ::kill(job, SIGKILL);
            ::_exit(WIFSTOPPED(status) ? 247 : 248);
          }
          ::usleep(10'000);
        }
        ::kill(job, SIGKILL);
        ::_exit(249);
      },
      inThisGroup);
  EXPECT_EQ(shell.exitStatus, 217);
  std::string console;
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  char buffer[256];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;)
    console.append(buffer, static_cast<std::size_t>(got));
  ::close(terminal);
  EXPECT_EQ(MaskReportAddress(console), Counts(1) + MaskedReport(217));
}

// A cgroup of the memory controller with a limit, made below the test's
// own cgroup, that a child joins before the start; removed at the end.
// Where none can be made (no permission, a version 2 hierarchy whose
// memory controller is not handed down to this cgroup), made() is false
// and why() says why.
class MemoryCgroup {
 public:
  explicit MemoryCgroup(std::uint64_t limit) {
    std::string own = OwnCgroup();
    if (own.empty()) {
      why_ = "no memory cgroup of this process at /sys/fs/cgroup";
      return;
    }
    path_ = own + "/numnorm-test-" + std::to_string(::getpid());
    if (::mkdir(path_.c_str(), 0755) != 0) {
      why_ = "cannot make a cgroup in " + own + ": " + std::strerror(errno);
      path_.clear();
      return;
    }
    if (!WriteTo(path_ + "/" + limitFile_, std::to_string(limit))) {
      why_ = "cannot set " + limitFile_ + " in " + path_ + ": " +
             std::strerror(errno);
      return;
    }
    made_ = true;
  }
  ~MemoryCgroup() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  bool made() const { return made_; }
  const std::string& why() const { return why_; }
  /// In the child: joins the cgroup, or ends with 252.
  void Join() const {
    if (!WriteTo(path_ + "/cgroup.procs", std::to_string(::getpid())))
      ::_exit(252);
  }

 private:
  static bool WriteTo(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written =
        ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
  }

  // The folder of this process's memory cgroup: version 1 where the memory
  // controller has a hierarchy of its own, version 2 otherwise.
  std::string OwnCgroup() {
    std::string lines = ReadFileBytes("/proc/self/cgroup");
    std::string unified;
    for (std::size_t at = 0; at < lines.size();) {
      std::size_t end = lines.find('\n', at);
      if (end == std::string::npos) end = lines.size();
      std::string line = lines.substr(at, end - at);
      at = end + 1;
      std::size_t first = line.find(':');
      std::size_t second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      std::string controllers = line.substr(first + 1, second - first - 1);
      std::string path = line.substr(second + 1);
      if (("," + controllers + ",").find(",memory,") != std::string::npos &&
          FileExists("/sys/fs/cgroup/memory" + path +
                     "/memory.limit_in_bytes")) {
        limitFile_ = "memory.limit_in_bytes";
        return "/sys/fs/cgroup/memory" + (path == "/" ? "" : path);
      }
      if (controllers.empty()) unified = path;
    }
    if (!unified.empty() &&
        FileExists("/sys/fs/cgroup" + unified + "/cgroup.controllers")) {
      limitFile_ = "memory.max";
      return "/sys/fs/cgroup" + (unified == "/" ? "" : unified);
    }
    return "";
  }

  std::string path_;
  std::string limitFile_;
  std::string why_;
  bool made_ = false;
};

// In a container with a memory limit, a line with no end stops the run
// with 203 and its report before the out-of-memory killer acts (which
// would end it with SIGKILL and no report), while a 40 MB line, which
// becomes 60 MB, still passes within 256 MiB.
TEST_F(LinuxEndToEnd, LineWithinTheMemoryOfItsCgroup) {
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "the cgroup's limit would bind the emulator as well";
  std::string line;
  std::string normalised;
  for (int i = 0; i < 20'000'000; ++i) line += "1 ";
  line.back() = '\n';
  WriteFileBytes(in_, line);
  const struct {
    const char* what;
    std::uint64_t limit;
    std::string input;
    int exitStatus;
    std::string console;
    std::size_t written;
  } cases[] = {
      {"a line with no end", 128 << 20, "/dev/zero", 203, MaskedReport(203), 0},
      {"a 40 MB line", 256 << 20, in_, 0, Success(1), 60'000'001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryCgroup cgroup(c.limit);
    if (!cgroup.made()) GTEST_SKIP() << cgroup.why();
    ProcessSetup setup;
    setup.inChild = [&cgroup] { cgroup.Join(); };
    // A second here; a loaded machine may take many more. The output of
    // the 40 MB line is 60 MB.
    setup.patience = std::chrono::seconds(60);
    setup.fileSizeLimit = std::uint64_t{64} << 20;
    ProcessResult result = Run({c.input, out_}, setup);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(MaskReportAddress(result.console), c.console);
    EXPECT_EQ(ReadFileBytes(out_).size(), c.written);
  }
}

// The memory of a cgroup is shared: a line may take only what is left of
// it, asked again when a growth could matter. Four runs at once, a run
// beside a process that holds most of the group, and the smallest groups
// that the manual gives for every build: each run with a line that has no
// end stops with 203 and its report, nobody meets the out-of-memory
// killer, and a small file still passes in the smallest group.
TEST_F(LinuxEndToEnd, LineWithinWhatIsLeftOfItsCgroup) {
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "the cgroup's limit would bind the emulator as well";
  const std::string small = folder_.Path("small");
  WriteFileBytes(small, "1 2\n3\n");
  const struct {
    const char* what;
    std::uint64_t limit;
    int runs;            // at once, in the group
    std::uint64_t held;  // by another process of the group, before
    std::string input;
    int exitStatus;
    std::string console;
  } cases[] = {
      {"four runs at once", 256 << 20, 4, 0, "/dev/zero", 203,
       MaskedReport(203)},
      {"beside a process that holds 150 MB", 256 << 20, 1, 150 << 20,
       "/dev/zero", 203, MaskedReport(203)},
      {"a group of 4 MiB", 4 << 20, 1, 0, "/dev/zero", 203, MaskedReport(203)},
      {"a group of 6 MiB", 6 << 20, 1, 0, "/dev/zero", 203, MaskedReport(203)},
      {"a small file in a group of 4 MiB", 4 << 20, 1, 0, small, 0, Success(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryCgroup cgroup(c.limit);
    if (!cgroup.made()) GTEST_SKIP() << cgroup.why();
    int holder = -1;
    if (c.held > 0) {
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      holder = ::fork();
      ASSERT_GE(holder, 0);
      if (holder == 0) {
        ::alarm(120);
        cgroup.Join();
        void* held = std::malloc(c.held);
        if (held == nullptr) ::_exit(251);
        std::memset(held, 1, c.held);
        if (::write(ready[1], "r", 1) != 1) ::_exit(251);
        for (;;) ::pause();
      }
      ::close(ready[1]);
      char byte;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      ::close(ready[0]);
    }
    ProcessSetup setup;
    setup.inChild = [&cgroup] { cgroup.Join(); };
    setup.limits = {{RLIMIT_CPU, 120}, {RLIMIT_FSIZE, 1 << 20}};
    std::vector<std::future<ProcessResult>> runs;
    for (int run = 0; run < c.runs; ++run) {
      runs.push_back(std::async(std::launch::async, [&, run] {
        return Run({c.input, folder_.Path("out" + std::to_string(run))}, setup);
      }));
    }
    for (auto& run : runs) {
      ProcessResult result = run.get();
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exitStatus, c.exitStatus);
      EXPECT_EQ(MaskReportAddress(result.console), c.console);
    }
    if (holder > 0) {
      int status = 0;
      EXPECT_EQ(::waitpid(holder, &status, WNOHANG), 0)
          << "the process that held the memory was ended";
      ::kill(holder, SIGKILL);
      ::waitpid(holder, &status, 0);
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
    // Where the division raises the signal itself, the report shows the C
    // library's raise, which has no line information.
    if (std::string_view(fault) == "divide" &&
        (kDivisionByZero != DivisionByZero::kFaults ||
         !DivisionByZeroShowsHere()))
      continue;
    ProcessResult result = RunProgram(FAULT_PROVOKER_BINARY, {fault});
    std::string line =
        SourceLine(FAULT_PROVOKER_BINARY, ReportAddress(result.console));
    EXPECT_NE(line.find(sourceFile), std::string::npos)
        << fault << ": " << line;
  }
}

}  // namespace
}  // namespace numnorm::testing
