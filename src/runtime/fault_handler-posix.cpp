// The top-level fault handler on POSIX systems: signals take the place of
// exception codes. Everything here runs on an alternate signal stack, so a
// stack overflow can be reported, and is async-signal-safe: no allocation,
// no stdio; the stop ends with _exit.
//
// No signal is held back while the handler runs: a second stop signal (or a
// fault) during the stop begins a second stop, which ends the process at
// once with the status recorded first. And a stop that a signal starts
// never waits on standard output for long: its writes wait for about a
// second in all, whatever the caller left blocked, and what standard output
// has not taken by then is dropped.
//
// A stop signal that was ignored when the program started stays ignored:
// the caller (nohup, a shell that starts a command in the background) asked
// for a run that such a signal does not end. A fault signal that was
// blocked is unblocked: the kernel would kill the process at the fault.
#include <signal.h>

#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "runtime/fault_map.h"
#include "runtime/run_time_frame.h"
#include "runtime/signal_context.h"

namespace numnorm {

namespace {

alignas(16) char alternateStack[64 * 1024];

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A stack that grows into its limit faults just below the stack pointer
// (a push, a call, a probe of a large frame) or inside the frame being set
// up just above it; an access anywhere else is an access violation. Taken
// from the fault itself, so nothing has to be learnt about the stack at
// start (that read of /proc took more stack than a small limit leaves).
constexpr std::uintptr_t kGuardArea = 1 << 20;
constexpr std::uintptr_t kFrameArea = 64 << 10;

bool IsStackOverflow(const void* address, const void* context) {
  auto where = reinterpret_cast<std::uintptr_t>(address);
  std::uintptr_t stack = StackPointer(context);
  // 0 is the answer of a processor whose stack pointer StackPointer does
  // not know; it knows this one's.
  if (stack == 0) return false;  // GCOVR_EXCL_BR_LINE: as said
  return where < stack + kFrameArea && where + kGuardArea >= stack;
}

// The signal's exception code, so that one FaultMap serves every platform.
std::uint32_t ExceptionCodeOf(int signal, const siginfo_t* info,
                              const void* context) {
  switch (signal) {
    case SIGSEGV:
      return IsStackOverflow(info->si_addr, context) ? kStackOverflow
                                                     : kAccessViolation;
    case SIGBUS:
      return kAccessViolation;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return kIntegerDivideByZero;
        case FPE_FLTDIV:
          return kFloatDivideByZero;
        case FPE_INTOVF:
          return kIntegerOverflow;
        case FPE_FLTOVF:
          return kFloatOverflow;
        case FPE_FLTUND:
          return kFloatUnderflow;
        case FPE_FLTRES:
          return kFloatInexactResult;
        case FPE_FLTINV:
          return kFloatInvalidOperation;
        case FPE_FLTSUB:
          return kArrayBoundsExceeded;
      }
      return 0;
    case SIGILL:
      if (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) {
        return kPrivilegedInstruction;
      }
      return 0;
    default:  // the stop signals
      return kControlCExit;
  }
}

// A stop signal that comes in the console's write group begins the stop,
// whose rest the group's end takes (under the stop's bound): the handler
// returns.
void OnFault(int signal, siginfo_t* info, void* context) {
  platform::BoundStop();
  const std::uint32_t code = ExceptionCodeOf(signal, info, context);
  const std::uint32_t location =
      platform::CodeLocation(ProgramCounter(context));
  if (code == kControlCExit && platform::consoleGroup.open) {
    platform::BeginStop(FaultNumber(code), location);
    platform::consoleGroup.stopLocation = location;
    platform::consoleGroup.stopNumber = FaultNumber(code);
    return;
  }
  runStop(FaultNumber(code), location);
}

// The handler word is SIG_IGN whatever the flags say (the system takes it
// so even with SA_SIGINFO), and sigaction fails only for an unknown signal.
bool IsIgnored(int signal) {
  struct sigaction current;
  std::memset(&current, 0, sizeof current);
  sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

void InstallFaultHandler() {
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) sigaction(signal, &action, nullptr);
  for (int signal : kStopSignals) {
    if (!IsIgnored(signal)) sigaction(signal, &action, nullptr);
  }

  // A fault signal that the caller left blocked cannot wait: the kernel
  // ends the process at the fault, without a report. So they are let
  // through, whatever mask was passed down. (A blocked stop signal waits,
  // as the caller asked.)
  sigset_t faults;
  sigemptyset(&faults);
  for (int signal : kFaultSignals) sigaddset(&faults, signal);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the program has one thread
  sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

}  // namespace numnorm
