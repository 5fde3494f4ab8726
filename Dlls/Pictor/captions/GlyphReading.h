#pragma once
// From a grey subtitle image to measured glyph lines: binarisation, line
// finding (slanted lines straightened when asked), the glyph cut, the
// lines' baseline and body height and every glyph's features. Shared by
// the recognition and the maker of its glyph table.
#include <cstdint>
#include <string>
#include <vector>

#include "GlyphShapes.h"

namespace orvex::pictor::captions {

// False with `error` set when a limit is passed. `knownBody` carries the
// body height from image to image (0: none yet).
bool ReadGlyphLines(const std::uint16_t* image, int width, int height, bool upright, int& knownBody,
                    std::vector<GlyphLine>& out, std::string& error);

}  // namespace orvex::pictor::captions
