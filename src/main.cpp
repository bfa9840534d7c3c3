// numnorm INPUT OUTPUT: normalises a text file of numbers.
#include "conversion/conversion_run.h"
#include "platform/os.h"
#include "runtime/stop.h"

int main(int argc, char** argv) {
  numnorm::platform::StartProcess();
  numnorm::InstallFaultHandler(numnorm::FailRun);
  numnorm::InstallMemoryFailure(numnorm::FailRun);
  numnorm::platform::ArgumentList arguments =
      numnorm::platform::ProgramArguments(argc, argv);
  numnorm::ConversionRun(arguments.count, arguments.arguments);
}
