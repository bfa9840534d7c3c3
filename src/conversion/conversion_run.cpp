#include "conversion/conversion_run.h"

#include "conversion/line_normaliser.h"
#include "platform/os.h"
#include "runtime/run_error_report.h"

namespace numnorm {

namespace {

// The process-wide record of a failure: the run-time error number that
// becomes the exit status, and the code location at which the failure was
// detected (0: no failure recorded).
volatile std::int32_t exitStatus = 0;
volatile std::uint32_t failureAddress = 0;

// The stop sequence after its beginning: the report while a failure is
// recorded, then StandardOutput closed (a failure there is ignored), then
// the end.
[[noreturn]] void Stop() {
  if (failureAddress != 0) WriteRunErrorReport(exitStatus, failureAddress);
  if (StandardOutput.IsOpen()) StandardOutput.CloseChannel();
  platform::EndProcessNow(exitStatus);
}

}  // namespace

void ConversionRun(std::span<const char* const> arguments) {
  const char* paths[2] = {nullptr, nullptr};
  int taken = 0;
  for (const char* argument : arguments) {
    if (argument[0] == '\0') continue;
    if (taken < 2) paths[taken] = argument;
    ++taken;
  }
  if (taken != 2) TerminateRun();
  // Before anything is opened: a standard output that is one of the two
  // files takes nothing, whichever failure comes first.
  platform::NoteRunFiles(paths[0], paths[1]);

  TextChannel input;
  input.BindName(paths[0]);
  input.OpenForReading();
  CheckIo();
  // The output is touched only once the input is open.
  TextChannel output;
  output.BindName(paths[1]);
  output.OpenForWriting();
  CheckIo();

  Line line;
  DecimalCount lineCount;  // lines written so far
  bool atEnd;
  do {
    input.ReadLineText(line);
    input.SkipLineEnd();
    CheckIo();
    NormaliseLine(line);
    output.WriteText(line);
    output.WriteLineEnd();
    CheckIo();
    lineCount.Raise();
    StandardOutput.WriteInteger(lineCount);
    StandardOutput.WriteByte('\r');
    StandardOutput.EndWriteGroup();
    CheckIo();
    atEnd = input.AtEnd();
    CheckIo();
  } while (!atEnd);

  input.CloseChannel();
  CheckIo();
  output.CloseChannel();
  CheckIo();
  StandardOutput.WriteLineEnd();
  CheckIo();
  TerminateRun();
}

void FailRun(int number, std::uint32_t location) {
  platform::BeginStop(number);
  exitStatus = number;
  failureAddress = location;
  Stop();
}

void TerminateRun() {
  platform::BeginStop(exitStatus);
  Stop();
}

}  // namespace numnorm
