// numnorm INPUT OUTPUT: normalises a text file of numbers.
#include "conversion/conversion_run.h"
#include "platform/os.h"
#include "runtime/run_time_frame.h"

int main(int argc, char** argv) {
  numnorm::InstallRunTimeFrame(numnorm::FailRun);
  numnorm::ConversionRun(numnorm::platform::ProgramArguments(argc, argv));
}
