#pragma once
// Classification of characters and of their connected parts: position
// flags against the line's guides, the box that zoning settles, and the
// candidate list or fixed sign each combination of flags and width ratio
// calls for.
#include <string>

#include "Glyphs.h"
#include "Matching.h"

namespace orvex::pictor::captions {

// Settles each character's box and position flags, then labels it.
void ClassifyCharacters(const BinaryImage& image, const std::vector<TextLine>& lines,
                        std::vector<Character>& characters, const References& refs);

// Splits characters made of several connected parts and labels each part.
// False with `error` set when a limit is passed.
bool ClassifyComponents(const BinaryImage& image, const std::vector<TextLine>& lines,
                        std::vector<Character>& characters, const References& refs, std::string& error);

}  // namespace orvex::pictor::captions
