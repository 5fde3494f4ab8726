#pragma once
// The upper line (top of the lower-case body) and the baseline of each text
// line, from its row profile, with the distances kept from call to call
// that correct a line whose guides could not be read.
#include "Glyphs.h"

namespace orvex::pictor::captions {

struct GlobalDistances {
    bool known = false;
    int fullHeight = 0;  // baseline row minus the line's first row
    int xHeight = 0;     // baseline row minus the upper line
    int mostCharacters = 0;
};

// Fills upper, base and guidesFound of every line; updates `global`.
void FindLineGuides(const BinaryImage& image, std::vector<TextLine>& lines, GlobalDistances& global);

}  // namespace orvex::pictor::captions
