// Processors without vector passes: the byte passes take the whole line,
// and the vector passes are never called.
#include "conversion/line_normaliser_vectors.h"

namespace numnorm::line_passes {

extern const bool haveVectorPasses = false;

void PackVectors(unsigned char*, std::size_t, PackState&) {}

void PrefixVectors(unsigned char*, PrefixState&) {}

std::size_t NormaliseVectorLine(unsigned char*, std::size_t) { return 0; }

}  // namespace numnorm::line_passes
