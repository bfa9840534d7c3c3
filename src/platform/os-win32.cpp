// The platform seam on Windows: the kernel32 file calls as they are, with
// GetLastError's code passed on unchanged.
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/image_location.h"
#include "platform/os.h"

namespace numnorm::platform {

namespace {

// What standard output takes, in one place. Each flag names the function
// that sets it; everything else only reads it:
// - withheld (NoteRunFiles): standard output is the input or the output
//   file. WriteStandardOutput writes nothing to it. Counts never reach it:
//   the file's opening fails with the sharing violation first, since the
//   shell's handle on it may write.
// - runFilesNoted (NoteRunFiles): until then, a standard output on a disk
//   file may be one of the run's files, and WriteStandardOutput writes
//   nothing to it.
// A standard output that the process was started without is NULL, which
// GetFileType calls unknown, and the stop's watchdog (BoundStop) bounds
// its wait on standard output: neither needs a flag here. The console
// control handler reads the flags after it has held the main thread.
struct StandardOutputState {
  bool withheld = false;
  bool runFilesNoted = false;
};
StandardOutputState standardOutputState;

// NOLINTNEXTLINE(performance-no-int-to-ptr): a Handle holds a HANDLE
HANDLE ToNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

Handle FromNative(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

int LastError() { return static_cast<int>(::GetLastError()); }

// The longest path that the W calls take, in UTF-16 units with its NUL.
constexpr DWORD kLongestName = 32768;

// A name past MAX_PATH in the \\?\ form, in which the W calls take it (the
// ANSI calls take MAX_PATH characters at most, and that form not at all):
// the full path that Windows makes of the name (the current folder or
// drive before a relative one or one that starts with "\", "." and ".."
// taken out, "/" made "\") after "\\?\", a UNC name as
// "\\?\UNC\server\share\...", and a name already in the form as it is. A
// name that the form cannot hold gives nullptr and
// ERROR_FILENAME_EXCED_RANGE.
struct LongName {
  wchar_t given[kLongestName];
  wchar_t full[6 + kLongestName];  // "\\?\UNC\" before, in place of "\\"
};

const wchar_t* ExtendedForm(const char* name, LongName& room) {
  // The ANSI code page, as the A calls convert; the conversion fails only
  // for a name too long for the buffer.
  if (::MultiByteToWideChar(CP_ACP, 0, name, -1, room.given, kLongestName) ==
      0) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::wstring_view prefix = L"\\\\?\\";
  if (std::wstring_view(room.given).starts_with(prefix)) return room.given;
  wchar_t* path = room.full + 6;
  DWORD length = ::GetFullPathNameW(room.given, kLongestName, path, nullptr);
  if (length >= kLongestName) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  // A name of which no full path is made leaves the bare prefix, which
  // names no file.
  path[length] = L'\0';
  std::wstring_view full(path, length);
  if (full.starts_with(prefix) || full.starts_with(L"\\\\.\\")) {
    path += prefix.size();  // a device name, already full
  } else if (full.starts_with(L"\\\\")) {
    prefix = L"\\\\?\\UNC\\";
    path += 2;
  }
  path -= prefix.size();
  std::wmemcpy(path, prefix.data(), prefix.size());
  return path;
}

// CreateFileA for a name that it takes, CreateFileW with the name's
// \\?\ form for a longer one.
HANDLE CreateNamedFile(const char* name, DWORD access, DWORD sharing,
                       DWORD disposition, DWORD flags) {
  if (std::strlen(name) < MAX_PATH) {
    return ::CreateFileA(name, access, sharing, nullptr, disposition, flags,
                         nullptr);
  }
  LongName room;
  const wchar_t* extended = ExtendedForm(name, room);
  if (extended == nullptr) return INVALID_HANDLE_VALUE;
  return ::CreateFileW(extended, access, sharing, nullptr, disposition, flags,
                       nullptr);
}

int Open(const char* name, DWORD access, DWORD disposition, Handle* handle) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened: it
  // gives ERROR_ACCESS_DENIED, for the input as for the output.
  HANDLE file = CreateNamedFile(name, access, FILE_SHARE_READ, disposition,
                                FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  *handle = FromNative(file);
  return 0;
}

const char* NextAnsiCharacter(const char* character) {
  return ::CharNextA(character);
}

// The stop's record and bound, and the main thread, which a stop that
// begins on another thread holds. A watchdog thread waits for a bounded
// stop to begin, then ends the process with the first stop's status after
// kStopMilliseconds. All of it is made at start: the held main thread may
// hold the heap's or the loader's lock, so the stop allocates nothing.
constexpr int kNoStop = -1;
std::atomic<int> stopStatus{kNoStop};
HANDLE stopBounded = nullptr;
HANDLE mainThread = nullptr;
DWORD mainThreadId = 0;

DWORD WINAPI Watchdog(void*) {
  ::WaitForSingleObject(stopBounded, INFINITE);
  ::Sleep(kStopMilliseconds);
  EndProcessNow(stopStatus.load());
}

}  // namespace

// Without the main thread's handle (nullptr, which SuspendThread refuses) a
// stop still works, only with the main thread running; without the event
// or the watchdog, only unbounded.
void StartProcess() {
  // No SIGPIPE to ignore and no standard handle to hold: a write to a pipe
  // that nobody reads fails with ERROR_NO_DATA by itself. An unattended run
  // must not stop at a system dialog (a drive without a medium, say).
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HANDLE process = ::GetCurrentProcess();
  ::DuplicateHandle(process, ::GetCurrentThread(), process, &mainThread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
  mainThreadId = ::GetCurrentThreadId();
  stopBounded = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stopBounded == nullptr) return;  // GCOVR_EXCL_BR_LINE: made at start
  ::CloseHandle(::CreateThread(nullptr, 64 * SIZE_T{1024}, Watchdog, nullptr,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
}

// Windows commits no memory that it does not have: an allocation that it
// cannot back fails, and that failure stops the run by itself.
std::uint64_t MemoryForTheRun() { return UINT64_MAX; }

std::uint64_t MemoryLeft() { return UINT64_MAX; }

std::span<const char* const> ProgramArguments(int, char**) {
  // The C library's own splitting of the command line follows other rules;
  // the program's rule is applied to the command line as the system gives it.
  // GCOVR_EXCL_BR_START: the statics' guards: the command line is read on
  // the one thread there is at the start, never by two threads at once
  static const CommandLine commandLine =
      SplitCommandLine(::GetCommandLineA(), NextAnsiCharacter);
  static const std::vector<const char*> arguments = [] {
    std::vector<const char*> pointers;
    for (const std::string& argument : commandLine.arguments) {
      pointers.push_back(argument.c_str());
    }
    return pointers;
  }();
  // GCOVR_EXCL_BR_STOP
  return arguments;
}

int OpenForReading(const char* name, Handle* handle) {
  return Open(name, GENERIC_READ, OPEN_EXISTING, handle);
}

int OpenForWriting(const char* name, Handle* handle) {
  return Open(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
}

int Read(Handle handle, void* buffer, std::uint32_t size,
         std::uint32_t* count) {
  DWORD got = 0;
  if (!::ReadFile(ToNative(handle), buffer, size, &got, nullptr)) {
    *count = 0;
    // A pipe's writer that has gone is the end of the input, as POSIX
    // gives it.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : LastError();
  }
  *count = got;
  return 0;
}

int Write(Handle handle, const void* buffer, std::uint32_t size) {
  // A call that succeeds counts as complete, whatever count it reports.
  DWORD written = 0;
  if (!::WriteFile(ToNative(handle), buffer, size, &written, nullptr)) {
    return LastError();
  }
  return 0;
}

int Close(Handle handle) {
  return ::CloseHandle(ToNative(handle)) ? 0 : LastError();
}

int GetFileType(Handle handle) {
  return static_cast<int>(::GetFileType(ToNative(handle)));
}

// The device's type tells NUL from a console, a serial port or another
// character device, which GetFileType all calls FILE_TYPE_CHAR.
bool IsNullDevice(Handle handle) {
  IO_STATUS_BLOCK result;
  FILE_FS_DEVICE_INFORMATION device;
  return NT_SUCCESS(::NtQueryVolumeInformationFile(ToNative(handle), &result,
                                                   &device, sizeof device,
                                                   FileFsDeviceInformation)) &&
         device.DeviceType == FILE_DEVICE_NULL;
}

namespace {

// A file's index on its volume, both words of it.
ULONGLONG FileIndex(const BY_HANDLE_FILE_INFORMATION& information) {
  return ULONGLONG{information.nFileIndexHigh} << 32 |
         information.nFileIndexLow;
}

// Whether two handles are open on one file, by volume and file index.
bool IsSameFile(HANDLE one, const char* name) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  if (name == nullptr || !::GetFileInformationByHandle(one, &first)) {
    return false;
  }
  // No access asked and every sharing allowed: this look conflicts with
  // no other handle, and a file that another process holds is seen too.
  HANDLE other = CreateNamedFile(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = ::GetFileInformationByHandle(other, &second) &&
                    first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                    FileIndex(first) == FileIndex(second);
  ::CloseHandle(other);
  return same;
}

}  // namespace

void NoteRunFiles(const char* input, const char* output) {
  // No handle and INVALID_HANDLE_VALUE are of no type.
  HANDLE standard = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (::GetFileType(standard) == FILE_TYPE_DISK &&
      (IsSameFile(standard, input) || IsSameFile(standard, output))) {
    standardOutputState.withheld = true;
  }
  standardOutputState.runFilesNoted = true;
}

// A standard handle that is none (NULL, which a process started without
// one gets) or INVALID_HANDLE_VALUE, as a parent may pass either, is taken
// as it is: its file type is unknown, so the channel finds it unusable
// (105).
Handle StandardOutputHandle() {
  return FromNative(::GetStdHandle(STD_OUTPUT_HANDLE));
}

void WriteStandardOutput(const void* buffer, std::uint32_t size) {
  HANDLE standard = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (standardOutputState.withheld ||
      (!standardOutputState.runFilesNoted &&
       ::GetFileType(standard) == FILE_TYPE_DISK)) {
    return;
  }
  DWORD written = 0;
  ::WriteFile(standard, buffer, size, &written, nullptr);
}

// Windows stops no process for writing to its console: no signal to ignore.
void BeginStop(int status, std::uint32_t location) {
  int first = kNoStop;
  if (!stopStatus.compare_exchange_strong(first, status)) EndProcessNow(first);
  // The main thread held: it writes nothing more, to the console or to the
  // output, and starts no stop of its own. SuspendThread only asks for the
  // suspension; reading the thread's registers waits until it has taken
  // effect, and its writes are seen then. Held in its console write group,
  // it takes the stop at the group's end instead, so that the report
  // follows whole counts, and ends the process (or the stop's bound, which
  // the handlers set before, does).
  if (::GetCurrentThreadId() == mainThreadId) return;
  ::SuspendThread(mainThread);
  alignas(16) CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  ::GetThreadContext(mainThread, &context);
  if (!consoleGroup.open) return;
  consoleGroup.stopLocation = location;
  consoleGroup.stopNumber = status;
  ::ResumeThread(mainThread);
  for (;;) ::Sleep(INFINITE);
}

void BoundStop() { ::SetEvent(stopBounded); }

std::uint32_t CodeLocation(const void* address) {
  // The image's bounds from its header in memory; the loader may have
  // rewritten ImageBase there when it moved the image, so the base the
  // program was linked for comes from the build, which passes the same
  // number to the linker.
  const auto* image =
      reinterpret_cast<const unsigned char*>(::GetModuleHandleA(nullptr));
  auto base = reinterpret_cast<std::uintptr_t>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
#if defined(_WIN64)
  // 64-bit: relative to the image base, wherever the loader put the image.
  constexpr std::uintptr_t kReportedBase = 0;
#else
  // 32-bit: the address the program file gives the place, the absolute
  // address when the image is at its preferred base.
  constexpr std::uintptr_t kReportedBase = NUMNORM_IMAGE_BASE;
#endif
  return ImageCodeLocation(
      reinterpret_cast<std::uintptr_t>(address),
      {base, nt->OptionalHeader.SizeOfImage, kReportedBase});
}

std::uint32_t CallLocation(const void* returnAddress) {
  return CodeLocation(static_cast<const char*>(returnAddress) - 1);
}

// TerminateProcess, unlike ExitProcess, runs nothing else: no DLL is told
// of the end, so no lock is waited on that a thread held by the console
// control handler may own.
void EndProcessNow(int status) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));  // GCOVR_EXCL_LINE: not reached
}

}  // namespace numnorm::platform
