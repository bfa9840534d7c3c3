#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace numnorm::testing {

bool RunsUnderQemu() { return false; }

bool ReadOnlyBindsEveryUser() { return true; }

namespace {

// What the test program has out in the world while a test runs, for the
// handler below: its scratch folders and the process group of the child it
// waits for. Fixed storage, as a signal handler may read it at any moment.
constexpr int kFolderSlots = 16;
char liveFolders[kFolderSlots][512];
volatile sig_atomic_t liveChild = 0;
pid_t testProgram = 0;

// Removes a folder from inside a signal handler: fork and exec stay safe
// there, where the library's own removal may not. A test may have taken
// the write bit from something in it.
void RemoveFolderNow(const char* path) {
  pid_t remover = ::fork();
  if (remover == 0) {
    ::execl("/bin/sh", "sh", "-c",
            "chmod -R u+rwx \"$1\" 2>/dev/null; rm -rf \"$1\"", "sh", path,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (remover > 0) {
    while (::waitpid(remover, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void Say(const char* text) {
  ssize_t ignored = ::write(2, text, std::strlen(text));
  (void)ignored;
}

// A stop signal, an abort or the test's time limit: the child's process
// group and
// the scratch folders go before the test program ends. A child forked from
// here that has not yet set its own signals (a death test) just ends.
void EndTestProgram(int signal) {
  if (::getpid() != testProgram) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::_exit(128 + signal);
  }
  pid_t child = liveChild;
  if (child > 0) {
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
  }
  for (auto& folder : liveFolders) {
    if (folder[0] != '\0') RemoveFolderNow(folder);
  }
  if (signal == SIGALRM) {
    Say("\nThe test ran past its time limit: its program was killed and its "
        "scratch folders removed.\n");
    ::_exit(1);
  }
  Say("\nThe test program was stopped by a signal: its program was killed "
      "and its scratch folders removed.\n");
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Each test gets kTestTimeLimit, counted by the alarm clock.
class TestTimeLimit : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    ::alarm(static_cast<unsigned>(kTestTimeLimit.count()));
  }
  void OnTestEnd(const ::testing::TestInfo&) override { ::alarm(0); }
};

// Set up before main, for every test program that links this file.
[[maybe_unused]] const bool boundsSet = [] {
  testProgram = ::getpid();
  struct sigaction ending = {};
  ending.sa_handler = EndTestProgram;
  sigfillset(&ending.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGABRT}) {
    ::sigaction(signal, &ending, nullptr);
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestTimeLimit);
  return true;
}();

// Notes a folder for EndTestProgram, or forgets it; the signals that run
// it wait meanwhile.
void NoteFolder(const std::string& path, bool live) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  for (auto& folder : liveFolders) {
    if (live && folder[0] == '\0' && path.size() < sizeof folder) {
      std::memcpy(folder, path.c_str(), path.size() + 1);
      break;
    }
    if (!live && path == folder) {
      folder[0] = '\0';
      break;
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "numnorm-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
  NoteFolder(path_, true);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken the write bit from a file or folder in here.
  for (auto& entry :
       std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(),
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
  NoteFolder(path_, false);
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
    if (::dup2(pipeWriter, 1) < 0) ChildFailed("standard output");
  }
  if (pipeWriter != 1) ::close(pipeWriter);
  // The stop signals as a shell's foreground command finds them: taken and
  // not blocked, whatever this test program was started with (a test
  // runner may ignore SIGHUP, as nohup does). A test that wants them
  // otherwise says so in inChild. The alarm clock is the test program's
  // own.
  struct sigaction taken = {};
  taken.sa_handler = SIG_DFL;
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) {
    ::sigaction(signal, &taken, nullptr);
    sigaddset(&stops, signal);
  }
  ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  if (setup.ownProcessGroup && ::setpgid(0, 0) != 0) {
    ChildFailed("setpgid");
  }
  bool ownFileSize = false;
  for (auto [resource, value] : setup.limits) {
    struct rlimit limit = {static_cast<rlim_t>(value),
                           static_cast<rlim_t>(value)};
    if (resource == RLIMIT_FSIZE) {
      // A small limit of the test's own is the soft one; the hard one stays
      // the bound of every child, so that the coverage build's exit may
      // lift the soft one to write its counters.
      struct rlimit current;
      if (::getrlimit(RLIMIT_FSIZE, &current) != 0) ChildFailed("getrlimit");
      limit.rlim_max = std::max(
          limit.rlim_cur,
          std::min(current.rlim_max, static_cast<rlim_t>(setup.fileSizeLimit)));
      ownFileSize = true;
    }
    if (::setrlimit(resource, &limit) != 0) ChildFailed("setrlimit");
  }
  if (!ownFileSize) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFailed("getrlimit");
    limit.rlim_cur =
        std::min(limit.rlim_max, static_cast<rlim_t>(setup.fileSizeLimit));
    limit.rlim_max = limit.rlim_cur;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFailed("setrlimit");
  }
  if (setup.inChild) setup.inChild();
}

// Kills the child, its process group too, once it overran its bounds, and
// waits for it; then throws, saying what it did.
[[noreturn]] void KillOverrun(int pid, const std::string& what,
                              const std::string& overran) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  liveChild = 0;
  throw std::runtime_error(what + " (process " + std::to_string(pid) + ") " +
                           overran + "; the test killed it");
}

ProcessResult Collect(int pid, int pipeReader, const ProcessSetup& setup,
                      const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + setup.patience;
  const std::string patience = "was still running after " +
                               std::to_string(setup.patience.count()) + " ms";
  auto remaining = [&deadline] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  };
  if (setup.whileRunning) setup.whileRunning(pid);
  ProcessResult result;
  char buffer[65536];
  for (;;) {
    struct pollfd console = {pipeReader, POLLIN, 0};
    int ready = ::poll(&console, 1, remaining());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      ::close(pipeReader);
      KillOverrun(pid, what, patience);
    }
    ssize_t got = ::read(pipeReader, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.console.append(buffer, static_cast<std::size_t>(got));
    if (result.console.size() > setup.fileSizeLimit) {
      ::close(pipeReader);
      KillOverrun(pid, what,
                  "wrote more than " + std::to_string(setup.fileSizeLimit) +
                      " bytes on its standard output");
    }
  }
  ::close(pipeReader);
  // The end, waited for without reaping the child, so that its process
  // group cannot be another's yet when what is left of it is killed.
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info,
                 WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (info.si_pid == pid) break;
    if (remaining() == 0) KillOverrun(pid, what, patience);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, decltype(pause)(10000));
  }
  if (setup.ownProcessGroup) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  liveChild = 0;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ProcessResult Fork(const std::function<void()>& child,
                   const ProcessSetup& setup, const std::string& what) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  int pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(ends[0]);
    PrepareChild(setup, ends[1]);
    child();
    ::_exit(250);
  }
  // The parent sets the group too, so that it is there before any signal.
  if (setup.ownProcessGroup) ::setpgid(pid, pid);
  liveChild = pid;
  ::close(ends[1]);
  return Collect(pid, ends[0], setup, what);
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
      setup, program);
}

ProcessResult RunInChild(const std::function<void()>& body,
                         const ProcessSetup& setup) {
  return Fork(body, setup, "a forked child");
}

}  // namespace numnorm::testing
