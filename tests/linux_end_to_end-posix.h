// What the Linux-only end-to-end tests share: a scratch folder with the
// paths of an input and an output, numnorm run on them, and a shell's
// redirections done in the child.
#ifndef NUMNORM_TESTS_LINUX_END_TO_END_POSIX_H_
#define NUMNORM_TESTS_LINUX_END_TO_END_POSIX_H_

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end_rows.h"
#include "test_support.h"

namespace numnorm::testing {

/// The address shown in a report (its eight digits), for addr2line.
std::string ReportAddress(const std::string& console);

/// In a child before it starts: the terminal named, in raw mode (no line
/// end translated), becomes standard output; a failure ends the child
/// with 252.
void RawTerminalAsStandardOutput(const std::string& terminalName);

/// What addr2line -i says of an address in a binary: its line, and the
/// lines of the calls it is inlined into.
std::string SourceLine(const std::string& binary, const std::string& address);

/// The number of the line of file (a source file's name) that SourceLine
/// gives for an address in binary, or 0 where it gives none of that file.
int SourceLineNumber(const std::string& binary, const std::string& address,
                     const std::string& file);

/// The test program that runs.
std::string ThisProgram();

/// Why the source line of an address in the program under test cannot be
/// known, or empty when it can. The program that the build made always has
/// its debug information; an installed, stripped one has it only when its
/// debug-symbols package is installed.
std::string WhySourceLinesAreUnknown();

/// Why the descriptors fds, closed by setup before the start, are not
/// closed in the program that starts: something that the loader starts in
/// every program (a preload library, such as a time-faking one) opens a
/// file there first. Empty when they stay closed. Found by starting
/// /bin/sh with the same setup.
std::string WhyClosedDescriptorsDoNotStayClosed(const std::vector<int>& fds,
                                                const ProcessSetup& setup);

/// Waits until the process pid waits (asleep, no signal pending for it):
/// for input, or on a console that takes nothing. False when it ended
/// first, or still ran after ten seconds.
bool AwaitWaiting(int pid);

/// In the child: puts a file on a standard descriptor as a shell would;
/// a failure ends the child with 252.
void Redirect(int fd, const std::string& path, int flags);

inline constexpr int kTruncate = O_WRONLY | O_CREAT | O_TRUNC;
inline constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;

class LinuxEndToEnd : public ::testing::Test {
 protected:
  ProcessResult Run(std::vector<std::string> arguments,
                    const ProcessSetup& setup = {}) {
    return RunProgram(NUMNORM_BINARY, arguments, setup);
  }
  ScratchFolder folder_;
  const std::string in_ = folder_.Path("in");
  const std::string out_ = folder_.Path("out");
};

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_LINUX_END_TO_END_POSIX_H_
