// Linked into every program of the Windows coverage build alone
// (coverage-win32.cmake): the program ends through TerminateProcess, which
// writes no gcov counters, so every call of it that ends the calling process
// goes through here first and writes them. The calls are made through the
// import table's pointer, __imp_TerminateProcess, which the linker points at
// this pointer instead (-Wl,--wrap=__imp_TerminateProcess).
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
// NOLINTEND(bugprone-reserved-identifier)
}
