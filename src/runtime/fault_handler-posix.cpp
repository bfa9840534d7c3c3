// The top-level fault handler on POSIX systems: signals take the place of
// exception codes. Everything here runs on an alternate signal stack, so a
// stack overflow can be reported, and is async-signal-safe: no allocation,
// no stdio; the stop ends with _exit.
//
// No signal is held back while the handler runs: a second stop signal (or a
// fault) during the stop reaches the stop function, which ends the process
// at once with the status recorded first. And a stop that a signal starts
// never waits on standard output for long: after about a second an alarm
// ends it the same way, dropping what standard output has not taken.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/os.h"
#include "runtime/fault_handler.h"
#include "runtime/fault_map.h"

namespace numnorm {

namespace {

StopFunction stopOnFault = nullptr;

// The main thread's stack; a fault just below its lowest address, in the
// guard area, is a stack overflow.
std::uintptr_t stackLow = 0;
std::uintptr_t stackHigh = 0;
constexpr std::uintptr_t kGuardArea = 1 << 20;

alignas(16) char alternateStack[64 * 1024];

constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                   SIGINT,  SIGTERM, SIGHUP};

bool IsStackOverflow(const void* address) {
  auto where = reinterpret_cast<std::uintptr_t>(address);
  return stackHigh != 0 && where < stackHigh && where + kGuardArea >= stackLow;
}

// The signal's exception code, so that one FaultMap serves every platform.
std::uint32_t ExceptionCodeOf(int signal, const siginfo_t* info) {
  switch (signal) {
    case SIGSEGV:
      return IsStackOverflow(info->si_addr) ? kStackOverflow : kAccessViolation;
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
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
      return kControlCExit;
  }
  return 0;
}

// The instruction at which the signal struck.
const void* ProgramCounter(const void* context) {
  const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(machine->gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(machine->pc);
#else
  (void)machine;
  return nullptr;
#endif
}

// How long the stop that a signal starts may wait on standard output.
constexpr unsigned kStopSeconds = 1;

// Runs only while a stop is under way, which makes this a second stop: it
// ends the process at once with the status of the first.
void OnStopDeadline(int) { stopOnFault(FaultNumber(kControlCExit), 1); }

void BoundTheStop() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopDeadline;
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(kStopSeconds);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  BoundTheStop();
  stopOnFault(FaultNumber(ExceptionCodeOf(signal, info)),
              platform::CodeLocation(ProgramCounter(context)));
}

void NoteStackBounds() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    stackLow = reinterpret_cast<std::uintptr_t>(low);
    stackHigh = stackLow + size;
  }
  pthread_attr_destroy(&attributes);
}

}  // namespace

void InstallFaultHandler(StopFunction stop) {
  stopOnFault = stop;
  NoteStackBounds();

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
  for (int signal : kHandledSignals) sigaction(signal, &action, nullptr);
}

}  // namespace numnorm
