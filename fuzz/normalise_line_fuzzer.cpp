// NormaliseLine and every form of the normaliser that this processor runs
// against the slow literal model, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/line_forms.h"
#include "literal_normaliser.h"

namespace {

void Check(numnorm::Line& line, const std::string& expected, const char* by) {
  if (line.View() != expected) {
    std::fprintf(stderr, "%s gave %zu bytes, the steps give %zu\n", by,
                 line.size(), expected.size());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string expected = numnorm::testing::LiteralModel::Normalise(input);

  // NormaliseLine in a line used before, whose storage holds the bytes of
  // earlier inputs after the line's end: they must change nothing.
  static numnorm::Line reused;
  reused.Clear();
  reused.Append(input);
  numnorm::NormaliseLine(reused);
  Check(reused, expected, "NormaliseLine");
  // Each form in a new line.
  for (const auto& form : numnorm::line_forms::Forms()) {
    if (!form.available() || size > form.longest) continue;
    numnorm::Line line(input);
    form.normalise(line);
    Check(line, expected, form.name);
  }
  return 0;
}
