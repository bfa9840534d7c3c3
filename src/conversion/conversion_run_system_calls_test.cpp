// The conversion run in a child process, with system calls made to fail:
// what reaches the exit status, the console and the output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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

}  // namespace
}  // namespace numnorm
