#pragma once
// From matched glyphs to a line of text: the spaces, the corrections that
// the neighbours of a glyph call for, and the bounded line.
#include <string>
#include <vector>

#include "GlyphShapes.h"

namespace orvex::pictor::captions {

// How much wider than usual a line sets its letters, from the gaps'
// excess over the usual gaps of their characters (shares of the body).
float LineSpacingOffset(std::vector<float> excess);
// Marks a space after each glyph followed by a gap wider than the word gap.
void MarkWordGaps(GlyphLine& line);
// Joins the three parts of a per cent sign that stand apart into one "%".
void JoinPercentSigns(GlyphLine& line);
// Labels that only the word around them tells apart (1, l and I; 0 and O;
// two quotes and a double quote): set from the word's other glyphs.
// `sentenceGoesOn`: the line goes on with a sentence from the line above.
void ApplyWordRules(GlyphLine& line, bool sentenceGoesOn = false);
// At most kLineTextBytes - 1 characters, always ending with "\n".
std::string GlyphLineText(const GlyphLine& line);

}  // namespace orvex::pictor::captions
