// End-to-end runs that only Linux can show: devices, FIFOs, standard
// streams and the shell's redirections. Limits, signals and faults are in
// limits_and_signals-linux_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "linux_end_to_end-posix.h"

namespace numnorm::testing {
namespace {

using namespace std::string_literals;

TEST_F(LinuxEndToEnd, WritesToCharacterDevices) {
  WriteFileBytes(in_, "1 2\n3\n");
  ProcessResult null = Run({in_, "/dev/null"});
  EXPECT_EQ(null.exitStatus, 0);
  EXPECT_EQ(null.console, Success(2));

  // /dev/full is written through at the first line, before any count.
  ProcessResult full = Run({in_, "/dev/full"});
  EXPECT_EQ(full.exitStatus, 112);
  EXPECT_EQ(MaskReportAddress(full.console), MaskedReport(112));
}

// The sizes of the writes to descriptor 1 in a trace of strace's
// (`-e trace=write`), one for each call.
std::vector<std::size_t> StandardOutputWrites(const std::string& trace) {
  std::vector<std::size_t> sizes;
  std::size_t start = 0;
  for (std::size_t end; (end = trace.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = trace.substr(start, end - start);
    const std::size_t result = line.rfind(" = ");  // after padding
    if (line.rfind("write(1, ", 0) != 0 || result == std::string::npos)
      continue;
    sizes.push_back(std::stoul(line.substr(result + 3)));
  }
  return sizes;
}

// What nobody can read takes the counts in 128-byte blocks, as a file does;
// a terminal still takes each count as it comes. Shown by the program's
// writes under strace.
TEST_F(LinuxEndToEnd, WritesTheCountsInBlocksOnlyWhereNobodyCanReadThem) {
  const std::string strace = "/usr/bin/strace";
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "under qemu-user strace would trace the emulator";
  if (::access(strace.c_str(), X_OK) != 0)
    GTEST_SKIP() << "no " << strace << " to count the writes";
  const std::string trace = folder_.Path("trace");
  ProcessResult probe =
      RunProgram(strace, {"-o", trace, "--", "/bin/true"}, ProcessSetup{});
  if (probe.exitStatus != 0)
    GTEST_SKIP() << "strace cannot trace here: " << probe.console;

  std::string input;
  for (int i = 0; i < 100; ++i) input += "7\n";
  WriteFileBytes(in_, input);
  const std::string console = Success(100);  // 294 bytes
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);

  std::vector<std::size_t> perCount;
  for (int i = 1; i <= 100; ++i)
    perCount.push_back(std::to_string(i).size() + 1);
  perCount.push_back(2);
  const std::vector<std::size_t> blocks = {128, 128, 38};
  const struct {
    const char* where;
    const std::vector<std::size_t>& writes;
  } cases[] = {
      {"/dev/null", blocks},
      {"terminal", perCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string where = c.where;
    ProcessSetup setup;
    if (where == "terminal") {
      setup.inChild = [&] { RawTerminalAsStandardOutput(terminalName); };
    } else {
      setup.standardOutputPath = where;
    }
    ProcessResult result =
        RunProgram(strace,
                   {"-qq", "-e", "trace=write", "-e", "signal=none", "-o",
                    trace, "--", NUMNORM_BINARY, in_, out_},
                   setup);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(StandardOutputWrites(ReadFileBytes(trace)), c.writes);
    if (where == "terminal") {
      std::string received;
      char buffer[512];
      for (ssize_t got; received.size() < console.size() &&
                        (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
      }
      EXPECT_EQ(received, console);
    }
  }
  ::close(terminal);
}

TEST_F(LinuxEndToEnd, ReadsStandardInputAndWritesStandardOutputByName) {
  WriteFileBytes(in_, "3, 14;7\n");
  ProcessSetup setup;
  setup.standardInput = in_;
  ProcessResult result = Run({"/dev/stdin", "/dev/stdout"}, setup);
  EXPECT_EQ(result.exitStatus, 0);
  // Both channels hold their text until they close: the output at the end
  // of the run, the console at the end of the process.
  EXPECT_EQ(result.console, "03 14 07\r\n" + Success(1));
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
    for (int i = 0; i < 100; ++i) {
      if (::write(fd, data.data(), data.size()) !=
          static_cast<ssize_t>(data.size()))
        break;
    }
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
  // The threads end, and are waited for, however the run ended: one that
  // still waits to open its FIFO is let through by a far end opened here.
  struct Ending {
    const std::string& fifoIn;
    const std::string& fifoOut;
    std::thread& writer;
    std::thread& reader;
    ~Ending() {
      int in = ::open(fifoIn.c_str(), O_RDONLY | O_NONBLOCK);
      int out = ::open(fifoOut.c_str(), O_WRONLY | O_NONBLOCK);
      if (out >= 0) ::close(out);
      writer.join();
      reader.join();
      if (in >= 0) ::close(in);
    }
  };
  ProcessResult result;
  {
    Ending ending{fifoIn, fifoOut, writer, reader};
    result = Run({fifoIn, fifoOut});
  }
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, Success(100));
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
  EXPECT_EQ(ReadFileBytes(folder_.Path("console")), Success(200));
}

TEST_F(LinuxEndToEnd, ClosedStandardOutputStopsAtTheFirstCount) {
  WriteFileBytes(in_, "1\n2\n");
  ProcessSetup setup;
  setup.closeStandardOutput = true;
  if (std::string why = WhyClosedDescriptorsDoNotStayClosed({1}, setup);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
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
    EXPECT_EQ(MaskReportAddress(result.console), MaskedReport(32));
    EXPECT_EQ(ReadFileBytes(in_), "5 6\r\n");
  }
}

// An input of 3 GiB opens and reads on every build, 32-bit ones too (their
// file offsets are 64-bit): a sparse file whose first line is followed by
// Ctrl-Z, so the run reads one block of it.
TEST_F(LinuxEndToEnd, ReadsAnInputLargerThan2GiB) {
  WriteFileBytes(in_, "1 2\n\x1A");
  const off_t size = off_t{3} << 30;
  if (::truncate(in_.c_str(), size) != 0) {
    GTEST_SKIP() << "no sparse file of 3 GiB here: " << std::strerror(errno);
  }
  ProcessResult result = Run({in_, out_});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, Success(1));
  EXPECT_EQ(ReadFileBytes(out_), "01 02\r\n");
}

TEST_F(LinuxEndToEnd, ReportAddressNamesTheSourceLineOfTheCheck) {
  if (std::string why = WhySourceLinesAreUnknown(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ProcessResult missing = Run({folder_.Path("missing"), out_});
  WriteFileBytes(in_, "1\n");
  ProcessResult same = Run({in_, in_});
  std::string missingLine =
      SourceLine(NUMNORM_BINARY, ReportAddress(missing.console));
  std::string sameLine =
      SourceLine(NUMNORM_BINARY, ReportAddress(same.console));
  EXPECT_NE(missingLine.find("conversion_run.cpp:"), std::string::npos)
      << missingLine;
  EXPECT_NE(sameLine.find("conversion_run.cpp:"), std::string::npos)
      << sameLine;
  EXPECT_NE(missingLine, sameLine) << "two checks share one location";
}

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
      {"2> out", 2, out_, kTruncate, 32, MaskedReport(32), ""},
      {">> in", 1, in_, kAppend, 32, "", std::nullopt},
      {"1<> in", 1, in_, O_RDWR, 32, "", std::nullopt},
      {"2>> in", 2, in_, kAppend, 32, MaskedReport(32), std::nullopt},
      {"0<> in", 0, in_, O_RDWR, 32, MaskedReport(32), std::nullopt},
      {"< in", 0, in_, O_RDONLY, 0, Success(2), converted},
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
      EXPECT_EQ(ReadFileBytes(other), Success(2));
    }
  }
}

// Standard output that is the input or an existing output is known before
// anything is opened, so no failure writes its report into the file, the
// ones that come before the file's own sharing check included: a
// read-only output, a lock that another process holds, a missing input or
// permission. Standard output on another file still receives the report.
// The read-only output is opened for appending before it is made read-only,
// as `exec 3>>out` would, so that any user can set the row up; the row of
// an unreadable input runs as nobody when the tests run as root, where
// nobody can reach the scratch folder, with a copy of the program there:
// the build folder may be one that nobody can enter (a clone in /root).
TEST_F(LinuxEndToEnd, NoReportLandsInTheInputOrOutputWhateverFailsFirst) {
  const std::string input = "1 2\n";
  const std::string kept = "keep\n";
  const std::string other = folder_.Path("other");
  enum Before {
    kReadOnlyOutput,
    kLockInput,
    kLockOutput,
    kUnreadableInput,
    kNoInput
  };
  const struct {
    const char* shell;  // what the run looks like in a shell
    Before before;
    const std::string& standardOutput;  // appended to, as `>>` does
    int exitStatus;
    std::string otherHolds;  // what {other} holds afterwards
  } cases[] = {
      {"exec 3>> out; chmod 0444 out; numnorm in out >&3", kReadOnlyOutput,
       out_, 5, kept},
      {"flock in; numnorm in out >> in", kLockInput, in_, 32, kept},
      {"flock out; numnorm in out >> out", kLockOutput, out_, 32, kept},
      {"chmod 0200 in; numnorm in out >> in", kUnreadableInput, in_, 5, kept},
      {"rm in; numnorm in out >> out", kNoInput, out_, 2, kept},
      {"flock in; numnorm in out >> other", kLockInput, other, 32,
       kept + MaskedReport(32)},
  };
  std::string skipped;  // the rows that could not be set up here, and why
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    WriteFileBytes(in_, input);
    WriteFileBytes(out_, kept);
    WriteFileBytes(other, kept);
    int locked = -1;    // the other process's lock: a description of our own
    int appended = -1;  // standard output opened before the set-up
    switch (c.before) {
      case kReadOnlyOutput:
        appended = ::open(out_.c_str(), kAppend | O_CLOEXEC, 0666);
        ASSERT_GE(appended, 0);
        MakeReadOnly(out_);
        break;
      case kLockInput:
      case kLockOutput:
        locked = ::open((c.before == kLockInput ? in_ : out_).c_str(),
                        O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(locked, LOCK_EX), 0);
        break;
      case kUnreadableInput:
        ASSERT_EQ(::chmod(in_.c_str(), 0200), 0);
        break;
      case kNoInput:
        ::unlink(in_.c_str());
        break;
    }
    ProcessSetup setup;
    setup.inChild = [&] {
      if (appended >= 0) {
        if (::dup2(appended, 1) < 0) ::_exit(252);
      } else {
        Redirect(1, c.standardOutput, kAppend);
      }
      // Mode 0200 binds root not at all: that row runs as nobody, who must
      // be able to reach the files (a build folder that only its owner may
      // enter, or a FUSE mount, keeps nobody out).
      if (c.before == kUnreadableInput && ::getuid() == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(253);
        if (::access(out_.c_str(), W_OK) != 0) ::_exit(254);
      }
    };
    std::string program = NUMNORM_BINARY;
    if (c.before == kUnreadableInput) {
      // nobody finds the files as a user finds their own.
      ::chmod(folder_.Path("").c_str(), 0777);
      ::chmod(out_.c_str(), 0666);
      program = folder_.Path("numnorm");
      WriteFileBytes(program, ReadFileBytes(NUMNORM_BINARY));
      ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
    ProcessResult result = RunProgram(program, {in_, out_}, setup);
    if (locked >= 0) ::close(locked);
    if (appended >= 0) ::close(appended);
    ::chmod(in_.c_str(), 0644);
    ::chmod(out_.c_str(), 0644);
    if (c.before == kUnreadableInput &&
        (result.exitStatus == 253 || result.exitStatus == 254)) {
      skipped += std::string("\n") + c.shell +
                 (result.exitStatus == 253
                      ? ": this root cannot become nobody (65534)"
                      : ": nobody cannot reach the scratch folder " +
                            folder_.Path(""));
      continue;
    }
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    if (c.before != kNoInput) {
      EXPECT_EQ(ReadFileBytes(in_), input) << "the input was changed";
    }
    EXPECT_EQ(ReadFileBytes(out_), kept) << "the output was changed";
    EXPECT_EQ(MaskReportAddress(ReadFileBytes(other)), c.otherHolds);
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "every other row ran; not set up here:" << skipped;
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
  EXPECT_EQ(result.console, Success(1));
  EXPECT_EQ(ReadFileBytes(out_), "05 06\r\n");
}

// Without /dev/null (a minimal container), closed standard descriptors are
// still held, so the output file never becomes standard output and the
// console text never lands in it. Needs a mount namespace: root, or a user
// allowed to make a user namespace.
TEST_F(LinuxEndToEnd, ClosedStandardDescriptorsAreHeldWithoutDevNull) {
  WriteFileBytes(in_, "1\n2\n");
  ProcessSetup setup;
  setup.inChild = [] {
    if (::unshare(CLONE_NEWNS) != 0 &&
        ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      ::_exit(253);
    }
    // Private first, so that nothing reaches the machine's own /dev.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0) {
      ::_exit(253);
    }
    ::close(0);
    ::close(1);
  };
  ProcessResult result = Run({in_, out_}, setup);
  if (result.exitStatus == 253)
    GTEST_SKIP() << "no mount namespace for this user, nor a user namespace";
  if (std::string why = WhyClosedDescriptorsDoNotStayClosed({0, 1}, setup);
      !why.empty()) {
    GTEST_SKIP() << why;
  }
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

}  // namespace
}  // namespace numnorm::testing
