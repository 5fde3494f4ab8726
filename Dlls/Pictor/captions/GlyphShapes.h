#pragma once
// The glyphs of a text line and what they are matched by: the line's
// connected ink parts with the parts stacked over one another joined (the
// dot of an i, the halves of a colon, the pieces of a broken stroke), the
// line's baseline and body height (the height of its capitals) read from
// those glyphs, and each glyph's shape features.
#include <array>
#include <vector>

#include "Glyphs.h"

namespace orvex::pictor::captions {

inline constexpr int kShapeGrid = 8;                // shape cells across and down
inline constexpr int kGeometryFeatureCount = 5;     // top, bottom, width, height, parts
inline constexpr int kGlyphFeatureCount = kGeometryFeatureCount + kShapeGrid * kShapeGrid;
// Geometry is measured in body heights and scaled so that a tenth of the
// body weighs about as much as a shape cell half inked.
inline constexpr float kGeometryScale = 20.0f;
// The weight of a glyph being made of parts one over another (i, j, !, ;).
inline constexpr float kStackedWeight = 10.0f;

using GlyphFeatures = std::array<float, kGlyphFeatureCount>;

struct Glyph {
    Box box;                 // ink bounds, image rows and columns
    std::vector<int> parts;  // ids of the line's connected parts
    GlyphFeatures features{};
    char label = 0;
    float distance = 0;      // squared feature distance of the match
    bool spaceAfter = false;
};

struct GlyphLine {
    int top = 0;     // first image row of the line
    int width = 0;   // image columns
    int height = 0;  // rows of the line
    int base = 0;    // last image row of the letters' body
    int body = 0;    // rows from the top of the capitals to the baseline
    bool bodySeen = false;   // capitals and small letters both stand on the line
    std::vector<int> partOf;  // per pixel of the line: its part, or -1
    std::vector<Box> partBoxes;
    std::vector<Glyph> glyphs;  // left to right
    bool Owns(const Glyph& g, int x, int y) const;
};

// Cuts each line of `image` into glyphs (ink bounds only; no features).
// False when the image holds more than kMaxCharacters ink parts.
bool CutGlyphs(const BinaryImage& image, const std::vector<TextLine>& lines, std::vector<GlyphLine>& out);

// Reads each line's baseline and body height from its glyphs. A line
// whose glyphs are all of one height takes `knownBody` (0: none known)
// when its glyphs are clearly lower than that; `knownBody` is updated from
// lines where both heights are seen.
void MeasureLines(std::vector<GlyphLine>& lines, int& knownBody);

// The features of a glyph of a measured line.
GlyphFeatures ShapeFeatures(const GlyphLine& line, const Glyph& glyph);
GlyphFeatures ShapeFeatures(const GlyphLine& line, const Box& box, const std::vector<int>& parts);

}  // namespace orvex::pictor::captions
