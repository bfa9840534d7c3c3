// NormaliseLine against the slow literal model, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/line_normaliser.h"
#include "literal_normaliser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string expected = numnorm::testing::LiteralModel::Normalise(input);

  // Once in a new line, once in a line used before, whose storage holds
  // the bytes of earlier inputs after the line's end: they must change
  // nothing.
  numnorm::Line fresh(input);
  static numnorm::Line reused;
  reused.Assign(input);
  for (numnorm::Line* line : {&fresh, &reused}) {
    numnorm::NormaliseLine(*line);
    if (line->View() != expected) {
      std::fprintf(stderr, "NormaliseLine gave %zu bytes, the steps give %zu\n",
                   line->size(), expected.size());
      std::abort();
    }
  }
  return 0;
}
