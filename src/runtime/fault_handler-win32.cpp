// The top-level fault handler on Windows: an unhandled-exception filter
// translates the exception code through FaultMap, and a console control
// handler turns control-C (which never reaches an exception filter) into
// the control-C exit.
//
// The console control handler runs on a thread that the system starts for
// the event, while the main thread goes on converting and counting: the
// stop holds the main thread still before it writes anything
// (platform::BeginStop), so that the report is the last word and the
// output file holds whole blocks. A stop of either kind is bounded to about
// a second (platform::BoundStop: a watchdog thread ends the process then,
// with the first stop's status), so that a console that takes nothing
// cannot hold the stop.
#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/os.h"
#include "runtime/fault_map.h"
#include "runtime/run_time_frame.h"

namespace numnorm {

namespace {

// Stack that stays usable after a stack overflow, so that the filter can
// write the report on the thread that overflowed.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The system calls the filter only when no debugger took the exception
// first, so it does not ask UnhandledExceptionFilter again (which would
// start a debugger). It never returns: the run stops here, and the process
// ends without unwinding, so no clean-up has to run first.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  platform::BoundStop();
  runStop(FaultNumber(static_cast<std::uint32_t>(record->ExceptionCode)),
          platform::CodeLocation(record->ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;  // GCOVR_EXCL_LINE: not reached
}

// Runs on a thread of its own that the system starts for the event; the
// stop ends the whole process. Control-C, Control-Break and the close are
// the events up to CTRL_CLOSE_EVENT; the later ones (logoff, shutdown) are
// the system's.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event > CTRL_CLOSE_EVENT) return FALSE;
  platform::BoundStop();
  runStop(
      FaultNumber(kControlCExit),
      platform::CodeLocation(reinterpret_cast<const void*>(&OnConsoleControl)));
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
  // The stack is mapped.
  MEMORY_BASIC_INFORMATION stack{};
  ::VirtualQuery(&stack, &stack, sizeof stack);
  SYSTEM_INFO system;
  ::GetSystemInfo(&system);
  const std::uintptr_t page = system.dwPageSize;
  const auto bottom = reinterpret_cast<std::uintptr_t>(stack.AllocationBase);
  const std::uintptr_t guard =
      bottom + page + ((kStackGuarantee + page - 1) & ~(page - 1));
  // Wine commits the main thread's stack whole: the guard's place is in it,
  // committed, with no guard yet.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the guard's place, computed
  auto* place = reinterpret_cast<void*>(guard);
  MEMORY_BASIC_INFORMATION area{};
  ::VirtualQuery(place, &area, sizeof area);
  const bool unguarded = (area.State == MEM_COMMIT) &
                         (area.AllocationBase == stack.AllocationBase) &
                         ((area.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0);
  if (!unguarded) return;  // GCOVR_EXCL_BR_LINE: as said
  DWORD previous;
  ::VirtualProtect(place, page, PAGE_READWRITE | PAGE_GUARD, &previous);
}

}  // namespace

void InstallFaultHandler() {
  // The command line's split allocates through operator new.
  std::set_new_handler(OutOfMemory);
  ULONG guarantee = kStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  PlaceStackGuard();
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace numnorm
