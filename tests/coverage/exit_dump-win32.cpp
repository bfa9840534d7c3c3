// Linked into every program of the Windows coverage build alone
// (coverage-win32.cmake): the program ends through TerminateProcess, which
// writes no gcov counters, so every call of it that ends the calling process
// goes through here first and writes them. The calls are made through the
// import table's pointer, __imp_TerminateProcess, which the linker points at
// this pointer instead (-Wl,--wrap=__imp_TerminateProcess). A process that
// a console event ends in the system's handler writes them in a handler of
// its own.
#include <windows.h>

extern "C" {
void __gcov_dump(void);
// NOLINTBEGIN(bugprone-reserved-identifier): the names the linker gives
extern decltype(&::TerminateProcess) __real___imp_TerminateProcess;

BOOL WINAPI DumpThenTerminateProcess(HANDLE process, UINT status) {
  if (process == ::GetCurrentProcess() ||
      ::GetProcessId(process) == ::GetCurrentProcessId()) {
    __gcov_dump();
  }
  return __real___imp_TerminateProcess(process, status);
}

decltype(&::TerminateProcess) __wrap___imp_TerminateProcess =
    DumpThenTerminateProcess;

// A console event that the program's own handler passes on (logoff,
// shutdown) ends the process in the system's handler, through ExitProcess,
// which writes no counters either (Wine calls no TLS callback of the
// program then). This handler, installed before the program's and so called
// after it, writes them and passes the event on too. Counters once written
// are not written again.
BOOL WINAPI DumpThenPassOn(DWORD) {
  __gcov_dump();
  return FALSE;
}
[[gnu::constructor]] void InstallDumpThenPassOn() {
  ::SetConsoleCtrlHandler(DumpThenPassOn, TRUE);
}
// NOLINTEND(bugprone-reserved-identifier)
}
