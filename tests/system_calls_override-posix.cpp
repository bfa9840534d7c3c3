#include "system_calls_override-posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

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

}  // namespace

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

}  // namespace numnorm::testing
