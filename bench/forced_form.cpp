// numnorm with the form of the normaliser named NUMNORM_FORM forced, for
// paired timings of the forms in one build (bench/README.md). It is forced
// among the constructors, after the forms were first chosen and before
// main; on a processor without the form the program ends with 125.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion/line_forms.h"

namespace {

[[maybe_unused]] const bool forced = [] {
  auto forms = numnorm::line_forms::Forms();
  for (std::size_t at = 0; at < forms.size(); ++at) {
    if (std::strcmp(forms[at].name, NUMNORM_FORM) != 0) continue;
    if (!forms[at].available()) break;
    numnorm::line_forms::ChooseForms(at);
    return true;
  }
  std::fprintf(stderr, "numnorm-form-%s: no such form on this processor\n",
               NUMNORM_FORM);
  std::exit(125);
}();

}  // namespace
