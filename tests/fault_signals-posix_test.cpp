// Every fault signal and code that the fault handler tells apart, each
// sent to a child with the code the kernel would give it, ends the run
// with its number; a fault that has no number ends with 255.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "runtime/run_time_frame.h"
#include "test_support.h"

namespace numnorm::testing {
namespace {

struct SignalRow {
  const char* what;
  int signal;
  int code;  // si_code
  int number;
  // qemu-user takes a SIGBUS with a fault's code for a fault of its own
  // and ends the process with 127: under an emulator the row cannot run.
  bool runsUnderEmulator = true;
};

const SignalRow kSignalRows[] = {
    {"SIGBUS", SIGBUS, BUS_ADRERR, 216, false},
    {"SIGFPE integer division", SIGFPE, FPE_INTDIV, 200},
    {"SIGFPE float division", SIGFPE, FPE_FLTDIV, 200},
    {"SIGFPE integer overflow", SIGFPE, FPE_INTOVF, 215},
    {"SIGFPE float overflow", SIGFPE, FPE_FLTOVF, 205},
    {"SIGFPE float underflow", SIGFPE, FPE_FLTUND, 206},
    {"SIGFPE inexact result", SIGFPE, FPE_FLTRES, 207},
    {"SIGFPE invalid operation", SIGFPE, FPE_FLTINV, 207},
    {"SIGFPE subscript out of range", SIGFPE, FPE_FLTSUB, 201},
    {"SIGFPE of another code", SIGFPE, SI_USER, 255},
    {"SIGILL privileged opcode", SIGILL, ILL_PRVOPC, 218},
    {"SIGILL privileged register", SIGILL, ILL_PRVREG, 218},
    {"SIGILL illegal opcode", SIGILL, ILL_ILLOPC, 255},
};

int sentSignal;
int sentCode;

TEST(FaultSignals, EachCodeEndsTheRunWithItsNumber) {
  for (const SignalRow& row : kSignalRows) {
    if (*NUMNORM_EMULATOR && !row.runsUnderEmulator) continue;
    SCOPED_TRACE(row.what);
    sentSignal = row.signal;
    sentCode = row.code;
    ProcessResult result = RunInChild([] {
      runStop = [](int number, std::uint32_t) { ::_exit(number); };
      InstallFaultHandler();
      // A process may send itself a signal with any code, as the kernel
      // does at a fault.
      siginfo_t info;
      std::memset(&info, 0, sizeof info);
      info.si_signo = sentSignal;
      info.si_code = sentCode;
      info.si_pid = ::getpid();
      ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), sentSignal,
                &info);
      ::_exit(252);  // the signal was not taken
    });
    EXPECT_EQ(result.exitStatus, row.number);
  }
}

// A SIGSEGV is a stack overflow when its address lies just below the stack
// pointer or in the frame being set up above it, and an access violation
// anywhere else: far below, or above that frame.
TEST(FaultSignals, ASegmentationFaultNearTheStackPointerIsAStackOverflow) {
  if (*NUMNORM_EMULATOR)
    GTEST_SKIP() << "qemu-user aborts on a SIGSEGV that the process sends "
                    "itself (an assertion in its processor loop)";
  static std::intptr_t offset;  // of the address from a local's
  const struct {
    const char* what;
    std::intptr_t offset;
    int number;
  } cases[] = {
      {"just below the stack pointer", -4096, 202},
      {"in the frame above it", 4096, 202},
      {"far below it", -(std::intptr_t{4} << 20), 216},
      {"above the frame", std::intptr_t{256} << 10, 216},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offset = c.offset;
    ProcessResult result = RunInChild([] {
      runStop = [](int number, std::uint32_t) { ::_exit(number); };
      InstallFaultHandler();
      volatile char local = 0;
      siginfo_t info;
      std::memset(&info, 0, sizeof info);
      info.si_signo = SIGSEGV;
      info.si_code = SEGV_MAPERR;
      info.si_addr = const_cast<char*>(&local) + offset;
      ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGSEGV, &info);
      ::_exit(252);  // the signal was not taken
    });
    EXPECT_EQ(result.exitStatus, c.number);
  }
}

}  // namespace
}  // namespace numnorm::testing
