#include "system_calls_override-posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <string_view>

#include "test_support.h"

namespace numnorm::testing {

FakeCalls fakeCalls;

Step Script::Next() {
  if (next == steps.size()) {
    if (!repeats || steps.empty()) return kGoesThrough;
    next = 0;
  }
  return steps[next++];
}

Script FailsAt(int call, int error) {
  Script script;
  script.steps.assign(static_cast<std::size_t>(call - 1), kGoesThrough);
  script.steps.push_back(Fails(error));
  return script;
}

namespace {

// The next step of script: fail with its errno, or make the real call
// with at most its bytes.
template <typename Call>
ssize_t FollowStep(Script& script, size_t size, Call call) {
  Step step = script.Next();
  if (step.error != 0) {
    errno = step.error;
    return -1;
  }
  return call(size < step.most ? size : step.most);
}

int ScriptedOpen(const char* path, int flags, mode_t mode) {
  auto instead = fakeCalls.openedInstead.find(path);
  if (instead == fakeCalls.openedInstead.end()) {
    // Where the test shows system files of its own, the real ones are
    // not there.
    std::string_view name = path;
    if (!fakeCalls.openedInstead.empty() &&
        (name.starts_with("/proc/") || name.starts_with("/sys/"))) {
      errno = ENOENT;
      return -1;
    }
    return ::open(path, flags, mode);
  }
  if (instead->second.empty()) {
    errno = ENOENT;
    return -1;
  }
  return ::open(instead->second.c_str(), flags, mode);
}

ssize_t ScriptedRead(int fd, void* buffer, size_t size) {
  if (fd <= 2) return ::read(fd, buffer, size);
  fakeCalls.readSizes.push_back(size);
  return FollowStep(fakeCalls.reads, size,
                    [&](size_t most) { return ::read(fd, buffer, most); });
}

ssize_t ScriptedWrite(int fd, const void* buffer, size_t size) {
  if (fd == STDOUT_FILENO && fakeCalls.consoleSizes >= 0) {
    std::string line = std::to_string(size) + "\n";
    if (::write(fakeCalls.consoleSizes, line.data(), line.size()) < 0) {
      ::_exit(252);
    }
  }
  if (fd <= 2) return ::write(fd, buffer, size);
  fakeCalls.writeSizes.push_back(size);
  return FollowStep(fakeCalls.writes, size,
                    [&](size_t most) { return ::write(fd, buffer, most); });
}

// A close that fails has still released the descriptor, as on Linux.
int ScriptedClose(int fd) {
  if (fd <= 2) return ::close(fd);
  Step step = fakeCalls.closes.Next();
  if (::close(fd) != 0) return -1;
  if (step.error == 0) return 0;
  errno = step.error;
  return -1;
}

// The recording fake's state, for the one run of a child process.
Recording recording;
std::size_t recordedCalls = 0;
bool failNextCall = false;  // the second half of kShortThenError
int inputFd = -1;
int outputFd = -1;
std::vector<int> systemFds;  // opened under /proc or /sys

bool IsSystemPath(std::string_view path) {
  return path.starts_with("/proc/") || path.starts_with("/sys/");
}

// A path's folder as the program asks for it: up to its last slash.
std::string_view FolderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? "" : path.substr(0, slash + 1);
}

// What a path names for the record; empty for the system's own files.
std::string PathTarget(std::string_view path) {
  if (IsSystemPath(path)) return "";
  if (path == recording.input) return "input";
  if (path == recording.output) return "output";
  if (path == FolderOf(recording.input) || path == FolderOf(recording.output))
    return "folder";
  return "other";
}

std::string FdTarget(int fd) {
  if (fd >= 0 && fd <= 2) return std::to_string(fd);
  if (std::find(systemFds.begin(), systemFds.end(), fd) != systemFds.end())
    return "";
  if (fd >= 0 && fd == inputFd) return "input";
  if (fd >= 0 && fd == outputFd) return "output";
  return "other";
}

// What a recorded call does: fail with error, or go through with at most
// `most` bytes.
struct Decision {
  int error = 0;
  std::size_t most = SIZE_MAX;
};

// Records the call (none on the system's files, target empty) and decides
// what it does.
Decision Decide(const char* kind, const std::string& target,
                std::size_t size = 0) {
  if (target.empty()) return {};
  ++recordedCalls;
  if (recording.record >= 0) {
    std::string line =
        std::string(kind) + "|" + target + "|" + std::to_string(size) + "\n";
    if (::write(recording.record, line.data(), line.size()) < 0) ::_exit(252);
  }
  const Fault& fault = recording.fault;
  if (failNextCall) {
    failNextCall = false;
    return {fault.error, 0};
  }
  if (recordedCalls != fault.call) return {};
  switch (fault.how) {
    case Fault::kError:
      return {fault.error, 0};
    case Fault::kShort:
      return {0, size / 2};
    case Fault::kZero:
      return {0, 0};
    case Fault::kShortThenError:
      failNextCall = true;
      return {0, size / 2};
  }
  return {};
}

// Fails a call: errno and -1.
int Failed(int error) {
  errno = error;
  return -1;
}

int RecordedOpen(const char* path, int flags, mode_t mode) {
  const std::string target = PathTarget(path);
  Decision decision = Decide("open", target);
  if (decision.error != 0) return Failed(decision.error);
  int fd = ::open(path, flags, mode);
  if (fd < 0) return fd;
  if (target.empty()) systemFds.push_back(fd);
  if (target == "input") inputFd = fd;
  if (target == "output") outputFd = fd;
  return fd;
}

ssize_t RecordedRead(int fd, void* buffer, size_t size) {
  Decision decision = Decide("read", FdTarget(fd), size);
  if (decision.error != 0) return Failed(decision.error);
  return ::read(fd, buffer, std::min(size, decision.most));
}

ssize_t RecordedWrite(int fd, const void* buffer, size_t size) {
  Decision decision = Decide("write", FdTarget(fd), size);
  if (decision.error != 0) return Failed(decision.error);
  if (decision.most == 0) return 0;
  return ::write(fd, buffer, std::min(size, decision.most));
}

// The descriptor is released whatever the close gives, as on Linux.
int RecordedClose(int fd) {
  Decision decision = Decide("close", FdTarget(fd));
  std::erase(systemFds, fd);
  if (fd == inputFd) inputFd = -1;
  if (fd == outputFd) outputFd = -1;
  int result = ::close(fd);
  return decision.error != 0 ? Failed(decision.error) : result;
}

int RecordedFstat(int fd, struct stat* status) {
  Decision decision = Decide("fstat", FdTarget(fd));
  return decision.error != 0 ? Failed(decision.error) : ::fstat(fd, status);
}

int RecordedStat(const char* path, struct stat* status) {
  Decision decision = Decide("stat", PathTarget(path));
  return decision.error != 0 ? Failed(decision.error) : ::stat(path, status);
}

int RecordedFcntl(int fd, int command, int argument) {
  const char* kind = command == F_GETFD   ? "fcntl F_GETFD"
                     : command == F_GETFL ? "fcntl F_GETFL"
                                          : "fcntl";
  Decision decision = Decide(kind, FdTarget(fd));
  if (decision.error != 0) return Failed(decision.error);
  return ::fcntl(fd, command, argument);
}

int RecordedFlock(int fd, int operation) {
  Decision decision = Decide("flock", FdTarget(fd));
  return decision.error != 0 ? Failed(decision.error) : ::flock(fd, operation);
}

int RecordedFtruncate(int fd, off_t length) {
  Decision decision = Decide("ftruncate", FdTarget(fd));
  if (decision.error != 0) return Failed(decision.error);
  return ::ftruncate(fd, length);
}

off_t RecordedLseek(int fd, off_t offset, int whence) {
  Decision decision = Decide("lseek", FdTarget(fd));
  if (decision.error != 0) return Failed(decision.error);
  return ::lseek(fd, offset, whence);
}

int RecordedPipe(int ends[2]) {
  Decision decision = Decide("pipe", "other");
  return decision.error != 0 ? Failed(decision.error) : ::pipe(ends);
}

int RecordedDup2(int fd, int target) {
  Decision decision = Decide("dup2", FdTarget(target));
  return decision.error != 0 ? Failed(decision.error) : ::dup2(fd, target);
}

int RecordedPoll(struct pollfd* fds, nfds_t count, int milliseconds) {
  Decision decision = Decide("poll", FdTarget(count > 0 ? fds[0].fd : -1));
  if (decision.error != 0) return Failed(decision.error);
  return ::poll(fds, count, milliseconds);
}

}  // namespace

std::vector<RecordedCall> ReadRecord(const std::string& path) {
  std::vector<RecordedCall> calls;
  std::istringstream lines(ReadFileBytes(path));
  for (std::string line; std::getline(lines, line);) {
    std::size_t first = line.find('|');
    std::size_t second = line.rfind('|');
    calls.push_back({line.substr(0, first),
                     line.substr(first + 1, second - first - 1),
                     std::stoul(line.substr(second + 1))});
  }
  return calls;
}

SystemCallsOverride::SystemCallsOverride() {
  platform::systemCalls = platform::kRealSystemCalls;
}

SystemCallsOverride::~SystemCallsOverride() {
  platform::systemCalls = platform::kRealSystemCalls;
}

void SystemCallsOverride::FollowScripts() {
  fakeCalls = FakeCalls{};
  platform::systemCalls.open = ScriptedOpen;
  platform::systemCalls.read = ScriptedRead;
  platform::systemCalls.write = ScriptedWrite;
  platform::systemCalls.close = ScriptedClose;
}

void SystemCallsOverride::Record(const Recording& what) {
  recording = what;
  recordedCalls = 0;
  failNextCall = false;
  inputFd = -1;
  outputFd = -1;
  systemFds.clear();
  platform::systemCalls = {
      RecordedOpen,      RecordedRead,  RecordedWrite, RecordedClose,
      RecordedFstat,     RecordedStat,  RecordedFcntl, RecordedFlock,
      RecordedFtruncate, RecordedLseek, RecordedPipe,  RecordedDup2,
      RecordedPoll,
  };
}

}  // namespace numnorm::testing
