/*
 * Runs the steps from image to glyph features, each filling in the lines the next one reads.
 * MeasureLines has to precede ShapeFeatures, which measures from the baseline and divides by the
 * body height.
 */
#include "GlyphReading.h"

#include "Segmentation.h"

namespace orvex::pictor::captions {

bool ReadGlyphLines(const std::uint16_t* image, int width, int height, bool upright, int& knownBody,
                    std::vector<GlyphLine>& out, std::string& error) {
    // After a failure `out` may be empty or hold half-finished lines without features.
    out.clear();
    BinaryImage binary = Binarise(image, width, height);
    Segmentation seg;
    if (!SegmentLines(binary, upright, seg, error)) return false;
    if (!CutGlyphs(binary, seg.lines, out)) {
        error = "No available space for character segment; increase the value of \"NO_MAX_CHAR\"";
        return false;
    }
    MeasureLines(out, knownBody);
    for (GlyphLine& line : out)
        for (Glyph& g : line.glyphs) {
            if (g.box.width > kMaxCharacterWidth) {
                error = "increase the value of MAX_CHAR_WIDTH";
                return false;
            }
            g.features = ShapeFeatures(line, g);
        }
    return true;
}

}  // namespace orvex::pictor::captions
