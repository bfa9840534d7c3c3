#include "system_calls_override-posix.h"

#include <unistd.h>

#include <cerrno>

namespace numnorm::testing {

FakeCalls fakeCalls;

namespace {

ssize_t FakeRead(int fd, void* buffer, size_t size) {
  if (fd <= 2) return ::read(fd, buffer, size);
  fakeCalls.readSizes.push_back(size);
  if (fakeCalls.readFailure.Strikes(fd)) return -1;
  return ::read(fd, buffer,
                size < fakeCalls.readLimit ? size : fakeCalls.readLimit);
}

ssize_t FakeWrite(int fd, const void* buffer, size_t size) {
  if (fd <= 2) return ::write(fd, buffer, size);
  fakeCalls.writeSizes.push_back(size);
  if (fakeCalls.writeFailure.Strikes(fd)) return -1;
  return ::write(fd, buffer, size);
}

// A close that fails has still released the descriptor, as on Linux.
int FakeClose(int fd) {
  if (::close(fd) != 0) return -1;
  return fakeCalls.closeFailure.Strikes(fd) ? -1 : 0;
}

}  // namespace

bool InjectedFailure::Strikes(int fd) {
  if (fd <= 2) return false;
  ++calls;
  if (calls != failAt) return false;
  errno = error;
  return true;
}

SystemCallsOverride::SystemCallsOverride() {
  platform::systemCalls = platform::kRealSystemCalls;
}

SystemCallsOverride::~SystemCallsOverride() {
  platform::systemCalls = platform::kRealSystemCalls;
}

void SystemCallsOverride::FakeReadWriteClose() {
  fakeCalls = FakeCalls{};
  platform::systemCalls.read = FakeRead;
  platform::systemCalls.write = FakeWrite;
  platform::systemCalls.close = FakeClose;
}

}  // namespace numnorm::testing
