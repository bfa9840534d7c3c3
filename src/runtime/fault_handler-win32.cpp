// The top-level fault handler on Windows: an unhandled-exception filter
// translates the exception code through FaultMap, and a console control
// handler turns control-C (which never reaches an exception filter) into
// the control-C exit.
#include <windows.h>

#include <cstdint>

#include "platform/os.h"
#include "runtime/fault_map.h"
#include "runtime/stop.h"

namespace numnorm {

namespace {

StopFunction stopOnFault = nullptr;

// Stack that stays usable after a stack overflow, so that the filter can
// write the report on the thread that overflowed.
constexpr ULONG kStackGuarantee = 64 * 1024;

// The system calls the filter only when no debugger took the exception
// first, so it does not ask UnhandledExceptionFilter again (which would
// start a debugger). It never returns: the run stops here, and the process
// ends without unwinding, so no clean-up has to run first.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  stopOnFault(FaultNumber(static_cast<std::uint32_t>(record->ExceptionCode)),
              platform::CodeLocation(record->ExceptionAddress));
  return EXCEPTION_EXECUTE_HANDLER;
}

// Runs on a thread of its own that the system starts for the event. The
// stop ends the whole process, so the main thread does not go on.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      stopOnFault(FaultNumber(kControlCExit),
                  platform::CodeLocation(
                      reinterpret_cast<const void*>(&OnConsoleControl)));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void InstallFaultHandler(StopFunction stop) {
  stopOnFault = stop;
  ULONG guarantee = kStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  ::SetUnhandledExceptionFilter(OnUnhandledException);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace numnorm
