#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "test_support.h"

namespace numnorm::testing {

bool RunsUnderQemu() {
  return ::GetEnvironmentVariableA("NUMNORM_QEMU_I386", nullptr, 0) != 0;
}

// Windows refuses to write a read-only file to everybody. Wine keeps the
// attribute in the file's Unix permissions, which do not bind when Wine
// runs as root on Linux; so ask the system once, on a file of our own.
bool ReadOnlyBindsEveryUser() {
  static const bool bindsEveryUser = [] {
    ScratchFolder folder;
    std::string probe = folder.Path("read-only probe");
    WriteFileBytes(probe, "x");
    MakeReadOnly(probe);
    HANDLE handle =
        ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    ::CloseHandle(handle);
    return false;
  }();
  return bindsEveryUser;
}

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + " failed with " +
                           std::to_string(::GetLastError()));
}

// Clears the read-only attribute of everything below path, so that the
// folder can go.
void MakeWritable(const std::string& path) {
  std::error_code ignored;
  for (auto& entry :
       std::filesystem::recursive_directory_iterator(path, ignored)) {
    // Wide, for names in any language.
    std::wstring name = entry.path().wstring();
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY)) {
      ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
  }
}

}  // namespace

ScratchFolder::ScratchFolder() {
  char temporary[MAX_PATH + 1];
  DWORD length = ::GetTempPathA(sizeof temporary, temporary);
  if (length == 0 || length > MAX_PATH) Fail("GetTempPath");
  // A name of our own: the process id and a counter, tried until one is new.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = std::string(temporary) + "numnorm-test-" +
                            std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(counter++);
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) Fail("CreateDirectory");
  }
  throw std::runtime_error("no new scratch folder");
}

ScratchFolder::~ScratchFolder() {
  MakeWritable(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void MakeFolder(const std::string& path) {
  if (!::CreateDirectoryA(path.c_str(), nullptr))
    Fail("CreateDirectory " + path);
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeReadOnly(const std::string& path) {
  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !::SetFileAttributesA(path.c_str(),
                            attributes | FILE_ATTRIBUTE_READONLY)) {
    Fail("making " + path + " read-only");
  }
}

namespace {

// One argument as the program's argument rule reads it back: double quotes
// around an argument that is empty or holds a blank, tab or control byte.
// The rule has no escape for a double quote inside an argument.
std::string Quote(const std::string& argument) {
  if (argument.find('"') != std::string::npos) {
    throw std::invalid_argument("no way to pass a double quote: " + argument);
  }
  bool plain = !argument.empty();
  for (char character : argument) {
    auto code = static_cast<unsigned char>(character);
    if (code >= 1 && code <= 32) plain = false;
  }
  return plain ? argument : "\"" + argument + "\"";
}

// Closes a handle when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  /// Gives the handle up without closing it.
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

HANDLE OpenInheritable(const std::string& path, DWORD access,
                       DWORD disposition) {
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  // Wide, so that a name of any length opens: the ANSI calls take MAX_PATH
  // characters at most.
  std::wstring name =
      std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
  HANDLE handle =
      ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail("opening " + path);
  return handle;
}

// Reads a pipe to its end on a thread of its own, so that the wait for a
// child can be bounded: the pipe ends only when every writer has gone, and
// a child that never ends never lets it end.
class PipeReader {
 public:
  /// Takes the reading end of the pipe; keeps at most limit bytes of it.
  PipeReader(HANDLE pipe, std::uint64_t limit)
      : reading_(new Reading{pipe, {}, limit, false}) {
    thread_.Reset(
        ::CreateThread(nullptr, 0, ReadToTheEnd, reading_, 0, nullptr));
    if (thread_.get() == nullptr) {
      ::CloseHandle(pipe);
      delete reading_;
      Fail("CreateThread");
    }
  }
  /// A thread still reading keeps the pipe and the bytes: they are left
  /// to it.
  ~PipeReader() {
    if (Ended(0)) {
      ::CloseHandle(reading_->pipe);
      delete reading_;
    }
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  /// Whether the pipe has ended, waiting for that up to milliseconds.
  bool Ended(DWORD milliseconds) const {
    return ::WaitForSingleObject(thread_.get(), milliseconds) == WAIT_OBJECT_0;
  }
  /// What the pipe carried, once it has ended.
  const std::string& bytes() const { return reading_->bytes; }
  /// Whether it carried more than the limit, once it has ended.
  bool overran() const { return reading_->overran; }

 private:
  struct Reading {
    HANDLE pipe;
    std::string bytes;
    std::uint64_t limit;
    bool overran;
  };
  static DWORD WINAPI ReadToTheEnd(void* context) {
    auto* reading = static_cast<Reading*>(context);
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(reading->pipe, buffer, sizeof buffer, &got, nullptr) &&
           got != 0) {
      // Past the limit the bytes are read and dropped, so that the child
      // does not wait on a full pipe.
      if (reading->bytes.size() + got > reading->limit) {
        reading->overran = true;
      } else {
        reading->bytes.append(buffer, got);
      }
    }
    return 0;
  }

  Reading* reading_;
  OwnedHandle thread_;
};

// The milliseconds left until deadline (a GetTickCount64 value), 0 once it
// has passed.
DWORD MillisecondsUntil(ULONGLONG deadline) {
  ULONGLONG now = ::GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

ProcessResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const ProcessSetup& setup) {
  if (!setup.limits.empty() || setup.inChild) {
    throw std::invalid_argument(
        "resource limits and child hooks are POSIX only");
  }
  std::string commandLine = Quote(program);
  for (const std::string& argument : arguments) {
    commandLine += ' ' + Quote(argument);
  }

  std::string inputPath =
      setup.standardInput == "/dev/null" ? "NUL" : setup.standardInput;
  OwnedHandle input(OpenInheritable(inputPath, GENERIC_READ, OPEN_EXISTING));

  OwnedHandle reader;
  OwnedHandle output;
  if (setup.standardOutputPath) {
    // Appending as cmd's `>>` does: write access, every write at the end.
    output.Reset(OpenInheritable(
        *setup.standardOutputPath,
        setup.appendStandardOutput ? FILE_APPEND_DATA | SYNCHRONIZE
                                   : GENERIC_WRITE,
        setup.appendStandardOutput ? OPEN_ALWAYS : CREATE_ALWAYS));
  } else if (!setup.closeStandardOutput) {
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &security, 0)) Fail("CreatePipe");
    reader.Reset(readEnd);
    output.Reset(writeEnd);
    // Only the writing end goes to the child, or the pipe never ends.
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput =
      setup.invalidStandardOutputHandle ? INVALID_HANDLE_VALUE : output.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::fflush(nullptr);
  const ULONGLONG deadline =
      ::GetTickCount64() + static_cast<ULONGLONG>(setup.patience.count());
  if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                        TRUE, 0, nullptr, nullptr, &startup, &process)) {
    Fail("CreateProcess of " + program);
  }
  OwnedHandle processHandle(process.hProcess);
  OwnedHandle threadHandle(process.hThread);
  // The child holds its own copies now.
  output.Reset();
  input.Reset();
  std::optional<PipeReader> console;
  if (reader.get() != nullptr)
    console.emplace(reader.Release(), setup.fileSizeLimit);
  if (setup.whileRunning)
    setup.whileRunning(static_cast<int>(process.dwProcessId));

  const std::string child =
      program + " (process " + std::to_string(process.dwProcessId) + ")";
  const std::string patience = std::to_string(setup.patience.count()) + " ms";
  if (::WaitForSingleObject(process.hProcess, MillisecondsUntil(deadline)) !=
      WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
    bool ended =
        ::WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    throw std::runtime_error(
        child + " was still running after " + patience +
        (ended ? "; the test ended it" : "; the test could not end it"));
  }
  ProcessResult result;
  if (console) {
    // The child's copy of the pipe went with it; another writer would be
    // a handle that leaked to some other process.
    if (!console->Ended(10000)) {
      throw std::runtime_error("the standard output of " + child +
                               " was still open 10 s after it ended");
    }
    if (console->overran()) {
      throw std::runtime_error(child + " wrote more than " +
                               std::to_string(setup.fileSizeLimit) +
                               " bytes on its standard output");
    }
    result.console = console->bytes();
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.hProcess, &status))
    Fail("GetExitCodeProcess");
  result.exitStatus = static_cast<int>(status);
  return result;
}

}  // namespace numnorm::testing
