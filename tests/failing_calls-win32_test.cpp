// The Windows seam where a call fails or ends: a pipe as the input whose
// writer goes or disconnects it, a pipe as the output whose reader goes, a
// standard output on a disk file in a run without files, and the command
// line read once.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "end_to_end_rows.h"
#include "platform/command_line.h"
#include "platform/os.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

// The server's end of a named pipe that numnorm opens by its name, made
// before numnorm starts and closed when it goes.
class PipeServer {
 public:
  explicit PipeServer(DWORD direction)
      : name_("\\\\.\\pipe\\numnorm-test-" +
              std::to_string(::GetCurrentProcessId()) + "-" +
              std::to_string(counter_++)) {
    // Waits on nothing: Connect polls, so that a program that never opens
    // the pipe cannot hold the test.
    pipe_ = ::CreateNamedPipeA(name_.c_str(), direction,
                               PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0,
                               nullptr);
  }
  ~PipeServer() { Close(); }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  bool made() const { return pipe_ != INVALID_HANDLE_VALUE; }
  const std::string& name() const { return name_; }

  /// Whether the client opened the pipe within ten seconds; then the pipe
  /// waits again on every read and write.
  bool Connect() {
    for (int i = 0; i < 1000; ++i) {
      if (!::ConnectNamedPipe(pipe_, nullptr) &&
          ::GetLastError() == ERROR_PIPE_CONNECTED) {
        DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;
        return ::SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr) != 0;
      }
      ::Sleep(10);
    }
    return false;
  }
  bool Write(const std::string& bytes) {
    DWORD written = 0;
    return ::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()),
                       &written, nullptr) &&
           written == bytes.size();
  }
  /// The client's next read or write fails with ERROR_PIPE_NOT_CONNECTED.
  void Disconnect() {
    ::FlushFileBuffers(pipe_);
    ::DisconnectNamedPipe(pipe_);
  }
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }

 private:
  inline static unsigned counter_ = 0;
  std::string name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// The input is a pipe: its writer closing it is the end of the input; its
// writer disconnecting it is a failed read, with the system's code.
TEST(FailingCalls, InputPipeEndsOrFails) {
  struct Case {
    const char* name;
    bool disconnect;
    int exitStatus;
  };
  for (const Case& c : {Case{"writer closes", false, 0},
                        Case{"writer disconnects", true, 233}}) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    PipeServer pipe(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(pipe.made()) << ::GetLastError();
    bool fed = false;
    ProcessSetup setup;
    setup.whileRunning = [&](int) {
      fed = pipe.Connect() && pipe.Write("3, 14;7\n");
      if (c.disconnect) pipe.Disconnect();
      pipe.Close();
    };
    ProcessResult result = RunProgram(
        NUMNORM_BINARY, {pipe.name(), folder.Path("out.txt")}, setup);
    ASSERT_TRUE(fed);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    if (c.exitStatus == 0) {
      EXPECT_EQ(result.console, Success(1));
      EXPECT_EQ(ReadFileBytes(folder.Path("out.txt")), "03 14 07\r\n");
    } else {
      // The line read before the failure is counted.
      EXPECT_EQ(MaskReportAddress(result.console),
                Counts(1) + MaskedReport(c.exitStatus));
    }
  }
}

// The output is a pipe whose reader goes: the next write fails, with the
// code the system gives (ERROR_NO_DATA, 232, on Windows; Wine gives
// ERROR_BROKEN_PIPE, 109), and that code is the status and the report's.
TEST(FailingCalls, OutputPipeWhoseReaderGoes) {
  ScratchFolder folder;
  const std::string in = folder.Path("in.txt");
  std::string input;
  for (int k = 0; k < 20000; ++k) input += "1 2 3 4 5\n";
  WriteFileBytes(in, input);
  PipeServer pipe(PIPE_ACCESS_INBOUND);
  ASSERT_TRUE(pipe.made()) << ::GetLastError();
  ProcessSetup setup;
  setup.whileRunning = [&](int) {
    pipe.Connect();
    pipe.Close();
  };
  ProcessResult result = RunProgram(NUMNORM_BINARY, {in, pipe.name()}, setup);
  EXPECT_TRUE(result.exitStatus == 232 || result.exitStatus == 109)
      << result.exitStatus;
  const std::string report = MaskedReport(result.exitStatus);
  const std::string console = MaskReportAddress(result.console);
  ASSERT_GE(console.size(), report.size()) << console;
  EXPECT_EQ(console.substr(console.size() - report.size()), report);
}

// A program with no files (the fault provoker names none): a standard
// output on a disk file is none of them, and takes the counts and the
// report as a pipe does.
TEST(FailingCalls, DiskFileAsStandardOutputOfARunWithoutFiles) {
  ScratchFolder folder;
  const std::string console = folder.Path("console.txt");
  ProcessSetup toFile;
  toFile.standardOutputPath = console;
  const int exitStatus = RunsUnderQemu() ? 255 : 216;
  ProcessResult onFile = RunProgram(FAULT_PROVOKER_BINARY, {"segv"}, toFile);
  EXPECT_EQ(onFile.exitStatus, exitStatus);
  EXPECT_EQ(MaskReportAddress(ReadFileBytes(console)),
            "pending\r" + MaskedReport(exitStatus));
}

// The arguments are the system's command line split once by the program's
// rule: a second call gives the same ones.
// A run whose standard output is no handle, or the invalid one, opens its
// files and stops with 105 at the first count; the first line never left
// the output channel's buffer.
TEST(FailingCalls, NoStandardOutputHandleStopsAtTheFirstCount) {
  for (bool invalid : {false, true}) {
    SCOPED_TRACE(invalid ? "INVALID_HANDLE_VALUE" : "no handle");
    ScratchFolder folder;
    const std::string in = folder.Path("in.txt");
    WriteFileBytes(in, "1\n2\n");
    ProcessSetup setup;
    setup.closeStandardOutput = true;
    setup.invalidStandardOutputHandle = invalid;
    ProcessResult result =
        RunProgram(NUMNORM_BINARY, {in, folder.Path("out.txt")}, setup);
    EXPECT_EQ(result.exitStatus, 105);
    EXPECT_EQ(ReadFileBytes(folder.Path("out.txt")), "");
  }
}

TEST(FailingCalls, ArgumentsAreTheCommandLineReadOnce) {
  const platform::CommandLine expected = platform::SplitCommandLine(
      ::GetCommandLineA(),
      [](const char* at) -> const char* { return ::CharNextA(at); });
  std::span<const char* const> first = platform::ProgramArguments(0, nullptr);
  std::span<const char* const> second = platform::ProgramArguments(0, nullptr);
  ASSERT_EQ(first.size(), expected.arguments.size());
  EXPECT_EQ(second.data(), first.data());
  ASSERT_EQ(second.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(std::string(first[i]), expected.arguments[i]);
  }
}

}  // namespace
}  // namespace numnorm::testing
