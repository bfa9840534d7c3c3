// The top-level fault handler on Windows: an unhandled-exception filter
// translates the exception code through FaultMap, and a console control
// handler turns control-C (which never reaches an exception filter) into
// the control-C exit.
//
// The console control handler runs on a thread that the system starts for
// the event, while the main thread goes on converting and counting. It
// holds the main thread still before the stop writes anything, so that the
// report is the last word and the output file holds whole blocks. A stop
// of either kind is bounded to about a second (platform::BoundStop: a
// watchdog thread ends the process then, with the first stop's status), so
// that a console that takes nothing cannot hold the stop.
#include <windows.h>

#include <cstdint>

#include "platform/os.h"
#include "runtime/fault_handler.h"
#include "runtime/fault_map.h"

namespace numnorm {

namespace {

StopFunction stopOnFault = nullptr;

// The main thread, by a handle that other threads can use, and its id.
// Made at start: the held main thread may hold the heap's or the loader's
// lock, so the stop allocates nothing.
HANDLE mainThread = nullptr;
DWORD mainThreadId = 0;

// Holds the main thread where it is: it writes nothing more, to the
// console or to the output, and starts no stop of its own. SuspendThread
// only asks for the suspension; reading the thread's registers waits until
// it has taken effect.
void HoldMainThread() {
  // GCOVR_EXCL_BR_START: the system calls it on a thread of its own
  if (mainThread == nullptr || ::GetCurrentThreadId() == mainThreadId) return;
  // GCOVR_EXCL_BR_STOP
  // GCOVR_EXCL_BR_START: a handle with the right to suspend
  if (::SuspendThread(mainThread) == static_cast<DWORD>(-1)) return;
  // GCOVR_EXCL_BR_STOP
  alignas(16) CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  ::GetThreadContext(mainThread, &context);
}

// Stack that stays usable after a stack overflow, so that the filter can
// write the report on the thread that overflowed.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The system calls the filter only when no debugger took the exception
// first, so it does not ask UnhandledExceptionFilter again (which would
// start a debugger). It never returns: the run stops here, and the process
// ends without unwinding, so no clean-up has to run first.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const int number =
      FaultNumber(static_cast<std::uint32_t>(record->ExceptionCode));
  BeginFaultStop(number);
  stopOnFault(number, platform::CodeLocation(record->ExceptionAddress));
  // GCOVR_EXCL_START: the stop does not return
  return EXCEPTION_EXECUTE_HANDLER;
  // GCOVR_EXCL_STOP
}

// Runs on a thread of its own that the system starts for the event. The
// stop begins and is bounded first, so that nothing here can wait for
// ever; then the main thread is held, and the stop ends the whole process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  const int number = FaultNumber(kControlCExit);
  BeginFaultStop(number);
  HoldMainThread();
  stopOnFault(number, platform::CodeLocation(
                          reinterpret_cast<const void*>(&OnConsoleControl)));
  return TRUE;  // GCOVR_EXCL_LINE: the stop does not return
}

// The system raises the stack overflow when the stack's guard page, moving
// down as the stack grows, reaches the guaranteed area at the bottom; the
// area is then the room that the filter runs in. A stack that was committed
// whole at the start (Wine commits the main thread's stack so) has its one
// guard page at the very bottom, and the overflow comes without room to
// report it. Such a stack gets a guard page just above the guaranteed area.
// A stack that grows on demand is left alone: that part of it is not
// committed yet.
void PlaceStackGuard() {
  MEMORY_BASIC_INFORMATION stack{};
  // GCOVR_EXCL_BR_START: the stack is mapped
  if (::VirtualQuery(&stack, &stack, sizeof stack) == 0) return;
  // GCOVR_EXCL_BR_STOP
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  const std::uintptr_t page = system.dwPageSize;
  const auto bottom = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
  const std::uintptr_t guard =
      bottom + page + ((kStackGuarantee + page - 1) & ~(page - 1));
  const auto here = reinterpret_cast<std::uintptr_t>(&stack);
  // GCOVR_EXCL_BR_START: a stack too small to guard; the program's is larger
  if (guard + 4 * page > here) return;
  // GCOVR_EXCL_BR_STOP
  MEMORY_BASIC_INFORMATION area;
  // GCOVR_EXCL_BR_START: Wine commits the main thread's stack whole, and
  // the guard's place is in it, committed, with no guard yet
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the guard's place, computed
  if (::VirtualQuery(reinterpret_cast<void*>(guard), &area, sizeof area) == 0 ||
      area.State != MEM_COMMIT || area.AllocationBase != stack.AllocationBase ||
      (area.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return;  // GCOVR_EXCL_LINE: as above
  }
  // GCOVR_EXCL_BR_STOP
  DWORD previous;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the guard's place, computed
  ::VirtualProtect(reinterpret_cast<void*>(guard), page,
                   PAGE_READWRITE | PAGE_GUARD, &previous);
}

}  // namespace

void InstallFaultHandler(StopFunction stop) {
  stopOnFault = stop;
  // Made before either handler is installed. Without it a stop still
  // works, only with the main thread running.
  HANDLE process = ::GetCurrentProcess();
  // GCOVR_EXCL_START: the process's own thread, duplicated into itself
  if (!::DuplicateHandle(process, ::GetCurrentThread(), process, &mainThread,
                         THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE,
                         0)) {
    mainThread = nullptr;
  }
  // GCOVR_EXCL_STOP
  mainThreadId = ::GetCurrentThreadId();
  ULONG guarantee = kStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  PlaceStackGuard();
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace numnorm
