// The argument rule: how one command-line string becomes the program's name
// and its arguments. Written without the system's calls so that it runs and
// is tested anywhere; the Windows seam feeds it GetCommandLineA and CharNextA.
#ifndef NUMNORM_PLATFORM_COMMAND_LINE_H_
#define NUMNORM_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace numnorm::platform {

/// Steps from one character of the code page to the next (CharNextA): a
/// double-byte character is one step. At the terminating NUL it gives its
/// argument unchanged.
using NextCharacter = const char* (*)(const char* character);

struct CommandLine {
  std::string programName;
  /// The arguments after the program's name, up to the first empty one
  /// (which the rule only yields at the very end), so none is empty.
  std::vector<std::string> arguments;
};

/// Splits commandLine (up to its first NUL), one character at a time:
/// characters with codes 1 to 32 separate arguments, and an empty pair of
/// double quotes standing where an argument would start is skipped. A double
/// quote switches quoting on or off and is dropped; inside quotes spaces and
/// tabs belong to the argument, so quoted and unquoted stretches that touch
/// make one argument. Bytes 0x80 to 0xFF count as above 32, and a
/// double-byte character is never split, even when its second byte is a
/// double quote or a space.
CommandLine SplitCommandLine(const char* commandLine, NextCharacter next);

}  // namespace numnorm::platform

#endif  // NUMNORM_PLATFORM_COMMAND_LINE_H_
