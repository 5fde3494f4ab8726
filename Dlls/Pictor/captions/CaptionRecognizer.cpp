/*
 * Turns one grey subtitle image into text lines. ReadGlyphLines cuts the image into lines of
 * glyphs, MatchGlyph labels each glyph from its features, and the line passes then work on the
 * finished labels before GlyphLineText writes the string. A failed call leaves `lines` empty and
 * is not counted.
 */
#include "CaptionRecognizer.h"

#include <cstring>

#include "Debug.h"
#include "GlyphMatch.h"
#include "GlyphReading.h"
#include "GlyphText.h"

namespace orvex::pictor::captions {

bool CaptionRecognizer::Recognize(const std::uint16_t* image, int width, int height,
                                  std::vector<std::string>& lines, bool upright) {
    lines.clear();
    if (!image || width <= 0 || height <= 0) {
        platform::debug_printf("captions: empty image");
        return false;
    }
    std::vector<GlyphLine> glyphLines;
    std::string error;
    if (!ReadGlyphLines(image, width, height, upright, knownBody_, glyphLines, error)) {
        platform::debug_printf("captions: %s", error.c_str());
        platform::debug_printf("captions: ERROR in Character_preprocessing !");
        return false;
    }
    // Carried from line to line, so ApplyWordRules knows whether a line continues the sentence
    // above; a line without glyphs resets it.
    bool sentenceGoesOn = false;
    for (GlyphLine& line : glyphLines) {
        for (Glyph& g : line.glyphs) {
            const GlyphMatch m = MatchGlyph(g.features);
            g.label = m.label;
            g.distance = m.distance;
        }
        MarkWordGaps(line);
        JoinPercentSigns(line);
        ApplyWordRules(line, sentenceGoesOn);
        sentenceGoesOn = !line.glyphs.empty() && std::strchr(".!?\"", line.glyphs.back().label) == nullptr;
        lines.push_back(GlyphLineText(line));
        const std::string& text = lines.back();
        // Leaves out the last character, the line end that GlyphLineText put there.
        platform::debug_printf("captions: %.*s", static_cast<int>(text.size() - 1), text.c_str());
    }
    ++recognitions_;
    return true;
}

}  // namespace orvex::pictor::captions
