// The one record of the first stop's status, the same on every platform.
#include "platform/stop_record.h"

#include <atomic>

#include "platform/os.h"

namespace numnorm::platform {

namespace {

// kNoStop until the first stop. Flag and status are set in one step, so a
// second stop can never see the one without the other; lock-free, so safe
// in a signal handler and on the console control thread.
std::atomic<int> stopStatus{kNoStop};
// Never lock-free (0) would mean a lock that a signal handler could find
// held. 2 on every processor but ARM before ARMv6 (Debian armel), which has
// no exclusive loads and stores: there the compiler calls libgcc's __sync
// functions, built on the kernel's compare-and-swap helper, lock-free and
// safe in a signal handler too, but no promise the compiler can make (1).
static_assert(ATOMIC_INT_LOCK_FREE != 0);

}  // namespace

void BeginStop(int status) {
  int first = kNoStop;
  if (!stopStatus.compare_exchange_strong(first, status)) EndProcessNow(first);
}

// GCOVR_EXCL_START: read by the Windows console control thread alone.
int RecordedStopStatus() { return stopStatus.load(); }
// GCOVR_EXCL_STOP

}  // namespace numnorm::platform
