#pragma once
// Nearest-prototype matching of a glyph's features.
#include <string_view>

#include "GlyphShapes.h"

namespace orvex::pictor::captions {

struct GlyphMatch {
    char label = 0;
    float distance = 0;  // squared feature distance; huge when nothing matched
};

// The nearest prototype; with `only` given, the nearest whose label is one
// of those characters.
GlyphMatch MatchGlyph(const GlyphFeatures& features, std::string_view only = {});

}  // namespace orvex::pictor::captions
