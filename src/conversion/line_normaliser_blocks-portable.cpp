// Processors without block passes: the byte passes take the whole line.
#include "conversion/line_normaliser_blocks.h"

namespace numnorm::line_passes {

void PackBlocks(std::string&, PackState&) {}

void PrefixBlocks(unsigned char*, PrefixState&) {}

}  // namespace numnorm::line_passes
