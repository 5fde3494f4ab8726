#pragma once
// From a grey image to text lines and characters: binarisation, line
// finding with the upright correction of slanted lines, and the cut of each
// line into column runs of ink.
#include <cstdint>
#include <string>

#include "Glyphs.h"

namespace orvex::pictor::captions {

// The most frequent value (the lowest on a tie) is background; the highest
// other value present is ink; every other value is background. An image of
// a single value has no ink.
BinaryImage Binarise(const std::uint16_t* image, int width, int height);

struct Segmentation {
    std::vector<TextLine> lines;
    std::vector<Character> characters;
};

// Finds the lines and cuts them into characters; with `upright` slanted
// lines are sheared upright in `image` first. False with `error` set when
// a limit is passed.
bool SegmentLines(BinaryImage& image, bool upright, Segmentation& out, std::string& error);

}  // namespace orvex::pictor::captions
