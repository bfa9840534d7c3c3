// A test-only program: installs the same run-time frame as numnorm, puts a
// little text in StandardOutput's buffer, then provokes the fault named by
// its argument, so that the tests can see the report and exit status.
#include <cstring>
#include <new>

#include "conversion/conversion_run.h"
#include "platform/os.h"
#include "runtime/run_time_frame.h"
#include "textio/line.h"
#include "textio/text_channel.h"

namespace {

volatile int zero = 0;
volatile int one = 1;
// More than any process can have: a quarter of a 64-bit address space,
// three quarters of a 32-bit one (a quarter of that, 1 GiB, can be had).
volatile std::size_t tooMuch =
    sizeof(std::size_t) >= 8 ? ~std::size_t{0} >> 2 : ~std::size_t{0} / 4 * 3;
int* volatile nowhere = nullptr;

int Recurse(int depth) {
  if (depth < 0) return 0;  // never: the stack runs out first
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  numnorm::InstallRunTimeFrame(numnorm::FailRun);
  if (argc != 2) return 2;
  numnorm::platform::NoteRunFiles(nullptr, nullptr);  // it has no files
  numnorm::StandardOutput.WriteText("pending\r");
  const char* fault = argv[1];
  if (std::strcmp(fault, "segv") == 0) return *nowhere = 1;
  // A fault while a stop with status 7 is under way.
  if (std::strcmp(fault, "segv-while-stopping") == 0) {
    numnorm::platform::BeginStop(7, 0);
    return *nowhere = 1;
  }
  if (std::strcmp(fault, "divide") == 0) return one / zero;
  if (std::strcmp(fault, "stack") == 0) return Recurse(0);
  // A line that needs more memory than there is, as a line with no end.
  if (std::strcmp(fault, "memory") == 0) {
    numnorm::Line line;
    line.Reserve(tooMuch);
    return line.data()[0];
  }
  // operator new, which the Windows program's command line split takes.
  if (std::strcmp(fault, "new") == 0) {
    char* block = new char[tooMuch];
    return block[0];
  }
  return 3;
}
