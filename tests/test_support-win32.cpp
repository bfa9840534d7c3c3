#include <windows.h>

#include <cstdio>
#include <filesystem>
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
  HANDLE handle =
      ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Fail("opening " + path);
  return handle;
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
  startup.hStdOutput = output.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::fflush(nullptr);
  if (!::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                        TRUE, 0, nullptr, nullptr, &startup, &process)) {
    Fail("CreateProcess of " + program);
  }
  OwnedHandle processHandle(process.hProcess);
  OwnedHandle threadHandle(process.hThread);
  // The child holds its own copies now.
  output.Reset();
  input.Reset();
  if (setup.whileRunning)
    setup.whileRunning(static_cast<int>(process.dwProcessId));

  ProcessResult result;
  if (reader.get() != nullptr) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) &&
           got != 0) {
      result.console.append(buffer, got);
    }
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.hProcess, &status))
    Fail("GetExitCodeProcess");
  result.exitStatus = static_cast<int>(status);
  return result;
}

}  // namespace numnorm::testing
