// Control-C, Control-Break and the console's close on Windows: the console
// control handler runs on a thread of its own while the main thread
// converts and counts. The stop it starts is the last word (the report last
// and whole, after whole counts; the output whole blocks), and it does not
// wait for ever on a console that takes nothing. The logoff and shutdown events
// are the system's: the handler passes them on.
//
// The test process gives itself a console of its own, which the programs it
// starts share, and raises Control-C there with GenerateConsoleCtrlEvent;
// its own handler lets the event pass. The other events come as the
// system's console brings every event: a thread that it starts in the
// process at kernel32's CtrlRoutine, with the event as its argument. (Wine's
// GenerateConsoleCtrlEvent raises Control-C alone: Control-Break fails with
// ERROR_INVALID_HANDLE.)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

BOOL WINAPI LetTheEventPass(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Closes a handle when it goes.
class Owned {
 public:
  explicit Owned(HANDLE handle = nullptr) : handle_(handle) {}
  ~Owned() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }

 private:
  HANDLE handle_;
};

// Line k of the input and what numnorm makes of it: a number that grows
// and a digit from 1 to 9, which gets its leading zero.
std::string InputLine(int k) {
  return std::to_string(k) + ", " + std::to_string(k % 9 + 1) + "\n";
}
std::string OutputLine(int k) {
  std::string number = std::to_string(k);
  if (k >= 1 && k <= 9) number = "0" + number;
  return number + " 0" + std::to_string(k % 9 + 1) + "\r\n";
}

// Long enough that no run here comes near its end before Control-C.
constexpr int kLines = 1000000;

// A pipe whose writing end a child can inherit.
void MakePipe(Owned* reader, Owned* writer) {
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  ASSERT_TRUE(::CreatePipe(reader->out(), writer->out(), &security, 0));
  ::SetHandleInformation(reader->get(), HANDLE_FLAG_INHERIT, 0);
}

// Starts program with the arguments (each in double quotes) and standard
// output on standardOutput.
void StartProgram(const char* program,
                  const std::vector<std::string>& arguments,
                  HANDLE standardOutput, Owned* process) {
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  Owned nothing(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &security,
                              OPEN_EXISTING, 0, nullptr));
  std::string commandLine = std::string("\"") + program + "\"";
  for (const std::string& argument : arguments) {
    commandLine += " \"" + argument + "\"";
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = standardOutput;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  ASSERT_TRUE(::CreateProcessA(program, commandLine.data(), nullptr, nullptr,
                               TRUE, 0, nullptr, nullptr, &startup, &started));
  ::CloseHandle(started.hThread);
  *process->out() = started.hProcess;
}

// Brings event to the process as the system's console does: a new thread
// of it at CtrlRoutine, which calls the process's handlers. kernel32 is at
// one address in every process of a session, so its address here is the
// one there.
void SendConsoleEvent(HANDLE process, DWORD event) {
  const auto routine =
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  ASSERT_NE(routine, nullptr) << "kernel32 has no CtrlRoutine";
  Owned thread(::CreateRemoteThread(process, nullptr, 0, routine,
                                    reinterpret_cast<void*>(DWORD_PTR{event}),
                                    0, nullptr));
  ASSERT_NE(thread.get(), nullptr)
      << "CreateRemoteThread failed with " << ::GetLastError();
}

int ExitCode(HANDLE process) {
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  return static_cast<int>(status);
}

// Waits up to timeout milliseconds for the process to end with exitStatus
// (a process still running then is ended); gives the seconds from begun to
// the end.
double ExpectEnd(HANDLE process, int exitStatus, DWORD timeout,
                 std::chrono::steady_clock::time_point begun) {
  const DWORD waited = ::WaitForSingleObject(process, timeout);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - begun;
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(process, 99);
  EXPECT_EQ(waited, WAIT_OBJECT_0)
      << "still running after " << timeout / 1000 << " s";
  EXPECT_EQ(ExitCode(process), exitStatus);
  return took.count();
}

class ConsoleControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Whatever console the tests were started with (under Wine, one that
    // takes no control events), a new one of their own.
    ::FreeConsole();
    consoleReady_ = ::AllocConsole() != 0;
    ::SetConsoleCtrlHandler(LetTheEventPass, TRUE);
    std::string input;
    std::string output;
    for (int k = 0; k < kLines; ++k) {
      input += InputLine(k);
      output += OutputLine(k);
    }
    input_ = new std::string(std::move(input));
    output_ = new std::string(std::move(output));
    counts_ = new std::string(Counts(kLines));
  }
  static void TearDownTestSuite() {
    delete input_;
    delete output_;
    delete counts_;
  }

  void SetUp() override {
    ASSERT_TRUE(consoleReady_) << "AllocConsole failed";
    WriteFileBytes(in_, *input_);
  }

  // Starts numnorm on in_ and out_ with standard output on a new pipe,
  // whose reading end goes to *reader.
  void Start(Owned* process, Owned* reader) {
    Owned writer;
    ASSERT_NO_FATAL_FAILURE(MakePipe(reader, &writer));
    ASSERT_NO_FATAL_FAILURE(
        StartProgram(NUMNORM_BINARY, {in_, out_}, writer.get(), process));
  }

  // Control-C for every process on the console, this one included.
  static void PressControlC() {
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  }

  inline static bool consoleReady_ = false;
  inline static const std::string* input_ = nullptr;
  inline static const std::string* output_ = nullptr;
  inline static const std::string* counts_ = nullptr;
  ScratchFolder folder_;
  const std::string in_ = folder_.Path("in.txt");
  const std::string out_ = folder_.Path("out.txt");
};

// The console of a run that a stop request ended: the counts from the
// first on, each of them whole, then the whole report, last; at least
// minimum bytes before it.
void ExpectWholeCountsThenTheReport(const std::string& console,
                                    const std::string& counts,
                                    std::size_t minimum) {
  const std::string masked = MaskReportAddress(console);
  const std::string report = MaskedReport(217);
  ASSERT_GE(masked.size(), report.size() + minimum);
  const std::size_t before = masked.size() - report.size();
  EXPECT_EQ(masked.substr(before), report)
      << "the console ends in " << HexDump(masked.substr(before));
  EXPECT_TRUE(counts.compare(0, before, masked, 0, before) == 0)
      << "the console before the report is not the counts from 1 on";
  EXPECT_TRUE(before == 0 || masked[before - 1] == '\r')
      << "the report follows part of a count: "
      << HexDump(masked.substr(before < 16 ? 0 : before - 16, 16));
}

// The output of a stopped run: whole 128-byte blocks of the result.
void ExpectWholeBlocksOfTheResult(const std::string& output,
                                  const std::string& result) {
  EXPECT_EQ(output.size() % 128, 0u) << output.size() << " bytes";
  EXPECT_LT(output.size(), result.size());
  EXPECT_TRUE(result.compare(0, output.size(), output) == 0)
      << "the output is not a prefix of the result";
}

// Control-C early, a little later and well into the run (once the console
// has taken that many bytes of counts), Control-Break and the console's
// close in the middle: the console holds whole counts from the first on,
// then the whole report, last; the output file holds whole 128-byte blocks
// of the right result.
TEST_F(ConsoleControl, ReportIsLastAndWholeAndTheOutputWholeBlocks) {
  struct Case {
    const char* name;
    DWORD event;
    std::size_t moment;
  };
  for (const Case& c : {Case{"Control-C", CTRL_C_EVENT, 20000},
                        Case{"Control-C", CTRL_C_EVENT, 200000},
                        Case{"Control-C", CTRL_C_EVENT, 800000},
                        Case{"Control-Break", CTRL_BREAK_EVENT, 200000},
                        Case{"the close", CTRL_CLOSE_EVENT, 200000}}) {
    SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(c.moment) +
                 " bytes of counts");
    Owned process;
    Owned reader;
    ASSERT_NO_FATAL_FAILURE(Start(&process, &reader));
    std::string console;
    bool sent = false;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) &&
           got != 0) {
      console.append(buffer, got);
      if (!sent && console.size() >= c.moment) {
        if (c.event == CTRL_C_EVENT) {
          PressControlC();
        } else {
          SendConsoleEvent(process.get(), c.event);
        }
        sent = true;
      }
    }
    ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(process.get()), 217);
    ExpectWholeCountsThenTheReport(console, *counts_, c.moment);
    ExpectWholeBlocksOfTheResult(ReadFileBytes(out_), *output_);
  }
}

// Control-C at many moments, on a console that is a pipe and on one that
// is a file: wherever it finds the main thread (between the write-out of a
// block that ends inside a count and the rest of that count, say), the
// report follows whole counts. The moments are drawn at random; the trace
// gives the seed of a run that fails.
TEST_F(ConsoleControl, ControlCAtRandomMomentsFollowsWholeCounts) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 moments(seed);
  for (int run = 0; run < 32; ++run) {
    const bool toFile = run % 2 == 1;
    // The run stops once the console has taken this many bytes.
    const std::size_t moment = moments() % 1500000;
    SCOPED_TRACE(std::string(toFile ? "a file, " : "a pipe, ") + "after " +
                 std::to_string(moment) + " bytes");
    Owned process;
    std::string console;
    if (toFile) {
      const std::string path = folder_.Path("console.txt");
      SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
      Owned file(::CreateFileA(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                               CREATE_ALWAYS, 0, nullptr));
      ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
      ASSERT_NO_FATAL_FAILURE(
          StartProgram(NUMNORM_BINARY, {in_, out_}, file.get(), &process));
      // From the first block of counts on, the handler is installed.
      LARGE_INTEGER size = {};
      while (::GetFileSizeEx(file.get(), &size) &&
             (size.QuadPart == 0 ||
              static_cast<std::size_t>(size.QuadPart) < moment)) {
        ASSERT_EQ(::WaitForSingleObject(process.get(), 0), WAIT_TIMEOUT);
      }
      PressControlC();
      ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
      console = ReadFileBytes(path);
    } else {
      Owned reader;
      ASSERT_NO_FATAL_FAILURE(Start(&process, &reader));
      bool sent = false;
      char buffer[65536];
      DWORD got = 0;
      while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) &&
             got != 0) {
        console.append(buffer, got);
        if (!sent && console.size() >= moment) {
          PressControlC();
          sent = true;
        }
      }
      ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(ExitCode(process.get()), 217);
    ExpectWholeCountsThenTheReport(console, *counts_, 0);
    ExpectWholeBlocksOfTheResult(ReadFileBytes(out_), *output_);
  }
}

// The logoff and shutdown events are no stop of the run: the handler
// passes them on, and the system's own handler ends the process, without a
// report and not with 217 (Wine's with 0).
TEST_F(ConsoleControl, LogoffAndShutdownArePassedOnToTheSystem) {
  for (DWORD event : {DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event == CTRL_LOGOFF_EVENT ? "logoff" : "shutdown");
    Owned process;
    Owned reader;
    ASSERT_NO_FATAL_FAILURE(Start(&process, &reader));
    std::string console;
    bool sent = false;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) &&
           got != 0) {
      console.append(buffer, got);
      if (!sent && console.size() >= 20000) {
        SendConsoleEvent(process.get(), event);
        sent = true;
      }
    }
    ASSERT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    EXPECT_NE(ExitCode(process.get()), 217);
    EXPECT_LT(console.size(), counts_->size()) << "the run went on";
    const std::size_t report = console.find("Runtime error");
    EXPECT_EQ(report, std::string::npos)
        << "a report: " << console.substr(std::min(report, console.size()));
  }
}

// Standard output is a pipe that is held open but never read: numnorm waits
// on it with a full pipe. Control-C ends the run with 217 all the same,
// about a second later.
TEST_F(ConsoleControl, ConsoleThatTakesNothingDoesNotHoldTheStop) {
  Owned process;
  Owned reader;
  ASSERT_NO_FATAL_FAILURE(Start(&process, &reader));
  // The pipe holds counts (so the handler is installed), and no more for a
  // while: numnorm waits on it.
  DWORD held = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(::WaitForSingleObject(process.get(), 50), WAIT_TIMEOUT);
    DWORD now = 0;
    ASSERT_TRUE(
        ::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &now, nullptr));
    if (now != 0 && now == held) break;
    held = now;
    if (i == 199) FAIL() << "the pipe never filled";
    ::Sleep(i < 20 ? 50 : 250);
  }

  const auto pressed = std::chrono::steady_clock::now();
  PressControlC();
  EXPECT_LT(ExpectEnd(process.get(), 217, 10000, pressed), 5.0);
}

// A fault's stop on a console that takes nothing at all (a pipe filled to
// the brim before the start, held open and never read): the fault provoker
// ends with the fault's status, a second or so after the fault, instead of
// waiting for ever.
TEST(BlockedConsole, FaultStopDoesNotWaitForEver) {
  Owned reader;
  Owned writer;
  ASSERT_NO_FATAL_FAILURE(MakePipe(&reader, &writer));
  // Filled without waiting: big writes, then single bytes, until the pipe
  // takes no more.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ASSERT_TRUE(::SetNamedPipeHandleState(writer.get(), &mode, nullptr, nullptr));
  const std::string block(1024, 'f');
  for (DWORD size : {DWORD{1024}, DWORD{1}}) {
    DWORD written = 0;
    do {
      ASSERT_TRUE(
          ::WriteFile(writer.get(), block.data(), size, &written, nullptr));
    } while (written != 0);
  }
  mode = PIPE_READMODE_BYTE | PIPE_WAIT;
  ASSERT_TRUE(::SetNamedPipeHandleState(writer.get(), &mode, nullptr, nullptr));

  Owned process;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(
      StartProgram(FAULT_PROVOKER_BINARY, {"segv"}, writer.get(), &process));
  // Under qemu-i386 Wine takes the fault for an illegal instruction.
  const int exitStatus = RunsUnderQemu() ? 255 : 216;
  // Its start alone takes a second or more under Wine, so the time is not
  // measured here: the stop's bound is the one Control-C's test measures.
  ExpectEnd(process.get(), exitStatus, 30000, started);
}

}  // namespace
}  // namespace numnorm::testing
