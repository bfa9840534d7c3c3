/*
 * Gives the tests scratch folders, file checks and child processes on POSIX. RunProgram and
 * RunInChild both go through Fork, which makes a pipe and splits: the child runs PrepareChild and
 * then its body, while the parent drains the pipe in Collect and reaps the child. A child whose
 * setup or execv fails reports on standard error and leaves by _exit, so it does not go back into
 * the test code it was forked from.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace numnorm::testing {

bool RunsUnderQemu() { return false; }

bool ReadOnlyBindsEveryUser() { return true; }

ScratchFolder::ScratchFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "numnorm-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in the buffer itself, so pattern holds the real folder
  // name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Errors are dropped because a destructor must not throw; a folder that cannot be removed is
  // left behind.
  std::error_code ignored;
  // A test may have taken the write bit from a file or folder in here.
  for (auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    throw std::runtime_error("cannot make the folder " + path);
  }
}

bool FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

void MakeReadOnly(const std::string& path) {
  if (::chmod(path.c_str(), 0444) != 0) {
    throw std::runtime_error("cannot make " + path + " read-only");
  }
}

namespace {

// _exit skips exit handlers and stdio flushing, which belong to the parent's copied state. Status
// 251 tells a failed setup or execv from a body that returned.
[[noreturn]] void ChildFailed(const char* what) {
  std::perror(what);
  ::_exit(251);
}

// In the child: standard input, output and limits as the setup says.
void PrepareChild(const ProcessSetup& setup, int pipeWriter) {
  int input = ::open(setup.standardInput.c_str(), O_RDONLY);
  if (input < 0 || ::dup2(input, 0) < 0) ChildFailed("standard input");
  ::close(input);
  if (setup.closeStandardOutput) {
    ::close(1);
  } else if (setup.brokenStandardOutput) {
    int ends[2];
    // With both ends closed below, descriptor 1 is the only writer and no reader is left, so a
    // write raises SIGPIPE, or fails with EPIPE if that signal is ignored.
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) ChildFailed("pipe");
    ::close(ends[0]);
    ::close(ends[1]);
  } else if (setup.standardOutputPath) {
    int output = ::open(
        setup.standardOutputPath->c_str(),
        O_WRONLY | O_CREAT | (setup.appendStandardOutput ? O_APPEND : O_TRUNC),
        0666);
    if (output < 0 || ::dup2(output, 1) < 0) ChildFailed("standard output");
    ::close(output);
  } else {
    // The copy made by dup2 does not inherit close-on-exec, so descriptor 1 survives execv.
    if (::dup2(pipeWriter, 1) < 0) ChildFailed("standard output");
  }
  if (pipeWriter != 1) ::close(pipeWriter);
  // The stop signals as a shell's foreground command finds them: taken and
  // not blocked, whatever this test program was started with (a test
  // runner may ignore SIGHUP, as nohup does). A test that wants them
  // otherwise says so in inChild.
  struct sigaction taken = {};
  taken.sa_handler = SIG_DFL;
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &taken, nullptr);
    sigaddset(&stops, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // Soft and hard limits are both set, so an unprivileged child cannot raise them again.
  for (auto [resource, value] : setup.limits) {
    struct rlimit limit = {static_cast<rlim_t>(value),
                           static_cast<rlim_t>(value)};
    if (::setrlimit(resource, &limit) != 0) ChildFailed("setrlimit");
  }
  if (setup.inChild) setup.inChild();
}

ProcessResult Collect(int pid, int pipeReader, const ProcessSetup& setup) {
  // Nothing drains the pipe while this hook runs, so a child that fills it blocks until the hook
  // returns.
  if (setup.whileRunning) setup.whileRunning(pid);
  ProcessResult result;
  char buffer[65536];
  for (;;) {
    // Reading comes before waitpid: a child blocked on a full pipe would never exit. Zero bytes
    // means that every writer has closed its end.
    ssize_t got = ::read(pipeReader, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.console.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeReader);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    // A child calling _exit(3) gives exitStatus 3 and signal 0; one killed by SIGTERM keeps
    // exitStatus -1 and gets that signal's number.
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult Fork(const std::function<void()>& child,
                   const ProcessSetup& setup) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Empties the stdio buffers before they are duplicated, or the child could write the same
  // pending text again.
  std::fflush(nullptr);
  int pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(ends[0]);
    PrepareChild(setup, ends[1]);
    child();
    ::_exit(250);
  }
  ::close(ends[1]);
  return Collect(pid, ends[0], setup);
}

}  // namespace

ProcessResult RunProgram(const std::string& program,
                         const std::vector<std::string>& arguments,
                         const ProcessSetup& setup) {
  std::vector<char*> argv;
  // A cross build's tests run under qemu-user (NUMNORM_EMULATOR, from CMake),
  // and so must the programs they start: no binfmt_misc entry hands them
  // to it.
  std::string emulator = NUMNORM_EMULATOR;
  // With an emulator, argv[0] is the emulator and the program becomes its first argument; execv
  // below starts whichever came first.
  if (!emulator.empty()) argv.push_back(emulator.data());
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return Fork(
      [&] {
        ::execv(argv[0], argv.data());
        ChildFailed("execv");
      },
      setup);
}

ProcessResult RunInChild(const std::function<void()>& body,
                         const ProcessSetup& setup) {
  return Fork(body, setup);
}

}  // namespace numnorm::testing
