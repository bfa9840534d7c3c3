// The end-to-end rows: runs of the built numnorm on real files, with the
// exact bytes expected in the output file and on the console, and the exit
// status. One table for every build: the POSIX one run natively, the
// Windows ones under Wine.
#ifndef NUMNORM_TESTS_END_TO_END_ROWS_H_
#define NUMNORM_TESTS_END_TO_END_ROWS_H_

#include <optional>
#include <string>
#include <vector>

namespace numnorm::testing {

struct EndToEndRow {
  const char* name;
  /// Arguments after the program's name. "{in}" and "{out}" stand for the
  /// paths of the input and output files in a scratch folder (their names
  /// hold a space), "{dir}" for the folder itself.
  std::vector<std::string> arguments;
  /// Written to {in} when set; the runner checks that {in} keeps it.
  std::optional<std::string> input = std::nullopt;
  std::optional<std::string> outputBefore =
      std::nullopt;  // written to {out} when set
  int exitStatus;
  /// The console bytes; in a failure report the eight address digits are
  /// compared as "XXXXXXXX".
  std::string console;
  /// The bytes left in {out}; nullopt when {out} must not exist.
  std::optional<std::string> output = std::nullopt;
  /// {out} is made read-only after outputBefore is written.
  bool outputReadOnly = false;
};

const std::vector<EndToEndRow>& EndToEndRows();

/// The console text of the counts from first to last (or 1 to lines), each
/// with its CR.
std::string Counts(int first, int last);
inline std::string Counts(int lines) { return Counts(1, lines); }

/// The console of a successful run over lines: their counts, then CR LF.
inline std::string Success(int lines) { return Counts(lines) + "\r\n"; }

/// A failure report as MaskReportAddress leaves it, with CR LF.
std::string MaskedReport(int number);

/// The console bytes with the address of any failure report masked.
std::string MaskReportAddress(std::string console);

}  // namespace numnorm::testing

#endif  // NUMNORM_TESTS_END_TO_END_ROWS_H_
