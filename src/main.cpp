// numnorm INPUT OUTPUT: normalises a text file of numbers.
#include "conversion/conversion_run.h"
#include "platform/os.h"
#include "runtime/stop.h"

int main(int argc, char** argv) {
  numnorm::platform::StartProcess();
  numnorm::InstallFaultHandler(numnorm::FailRun);
  numnorm::InstallMemoryFailure(numnorm::FailRun);
  numnorm::ConversionRun(argc - 1, argv + 1);
}
