// Inputs and the lines a reading channel must give for them, shared by the
// channel tests that read real files and those that cut the reads up.
#ifndef NUMNORM_TESTS_READING_CASES_H_
#define NUMNORM_TESTS_READING_CASES_H_

#include <string>
#include <vector>

namespace numnorm::testing {

struct ReadingCase {
  std::string input;
  std::vector<std::string> lines;
};

const std::vector<ReadingCase>& ReadingCases();

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_READING_CASES_H_
