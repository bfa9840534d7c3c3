// Linked into every program of the coverage build alone (coverage.cmake):
// the program ends through _exit, which writes no gcov counters, so every
// call of _exit from the project's code and the test library goes through
// here first (-Wl,--wrap=_exit) and writes them. A child made by fork
// starts with its counters at zero, so that what its parent counted before
// the fork is written once, by the parent. A program that a test runs
// under a small file-size limit (a console that fills up) lifts its soft
// limit to the hard one first, so that the counters fit.
#include <pthread.h>
#include <sys/resource.h>

extern "C" {
void __gcov_dump(void);
void __gcov_reset(void);
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  __gcov_dump();
  __real__exit(status);
}
}

namespace {

[[gnu::constructor]] void ResetCountersInForkedChildren() {
  pthread_atfork(nullptr, nullptr, __gcov_reset);
}

}  // namespace
