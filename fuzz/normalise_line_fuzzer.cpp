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

  // Once in a string with room to spare, once in one without any, so that
  // both the block-wise and the byte-wise ends of the normaliser run.
  std::string roomy = input;
  roomy.reserve(input.size() + 100);
  std::string tight = input;
  tight.shrink_to_fit();
  for (std::string* line : {&roomy, &tight}) {
    numnorm::NormaliseLine(*line);
    if (*line != expected) {
      std::fprintf(stderr, "NormaliseLine gave %zu bytes, the steps give %zu\n",
                   line->size(), expected.size());
      std::abort();
    }
  }
  return 0;
}
