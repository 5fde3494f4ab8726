#pragma once
// Corrections of matched labels by their neighbours in the line, and the
// letter rules that run once the characters' parts are known.
#include "Glyphs.h"

namespace orvex::pictor::captions {

void ApplyContextRules(const std::vector<TextLine>& lines, std::vector<Character>& characters);
void ApplyLetterRules(const std::vector<TextLine>& lines, std::vector<Character>& characters);

}  // namespace orvex::pictor::captions
