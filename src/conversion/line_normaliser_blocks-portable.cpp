// Processors without block passes: the byte passes take the whole line,
// and the block passes are never called.
#include "conversion/line_normaliser_blocks.h"

namespace numnorm::line_passes {

extern const bool kHaveBlockPasses = false;

void PackBlocks(unsigned char*, std::size_t, PackState&) {}

void PrefixBlocks(unsigned char*, PrefixState&) {}

std::size_t NormaliseBlockLine(unsigned char*, std::size_t) { return 0; }

}  // namespace numnorm::line_passes
