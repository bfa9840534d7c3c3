// Inputs and the lines a reading channel must give for them, shared by the
// channel tests that read real files and those that cut the reads up.
#ifndef NUMNORM_TESTS_READING_CASES_H_
#define NUMNORM_TESTS_READING_CASES_H_

#include <string>
#include <vector>

#include "textio/text_channel.h"

namespace numnorm::testing {

struct ReadingCase {
  std::string input;
  std::vector<std::string> lines;
};

const std::vector<ReadingCase>& ReadingCases();

/// Reads an open channel as the conversion run does: a line, its line end,
/// then the end-of-input test, until the test says the end.
std::vector<std::string> ReadAllLines(TextChannel& channel);

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_READING_CASES_H_
