// The glyph steps of the recognition on small made images and lines: the
// cut into glyphs, the baseline and body height, and the word rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptionRecognizer.h"
#include "GlyphShapes.h"
#include "GlyphText.h"
#include "Segmentation.h"

using namespace orvex::pictor::captions;

namespace {

BinaryImage Blank(int w, int h) { return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)}; }

void Fill(BinaryImage& b, int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c) b.Set(c, r, true);
}

// A line of glyphs with the given labels; a space after those marked '_'.
GlyphLine LineOf(const std::string& text, int base = 30) {
    GlyphLine line;
    line.base = base;
    line.body = 20;
    int x = 0;
    for (char c : text) {
        if (c == '_') {
            line.glyphs.back().spaceAfter = true;
            continue;
        }
        Glyph g;
        g.label = c;
        g.box = {x, base - 19, 6, 20};
        x += 8;
        line.glyphs.push_back(g);
    }
    return line;
}

std::string Labels(const GlyphLine& line) {
    std::string out;
    for (const Glyph& g : line.glyphs) out += std::string(1, g.label) + (g.spaceAfter ? "_" : "");
    return out;
}

}  // namespace

TEST(CaptionGlyphs, StackedPartsAreOneGlyphAndNeighboursStayApart) {
    BinaryImage b = Blank(60, 40);
    Fill(b, 4, 8, 3, 3);     // the dot of an i
    Fill(b, 4, 14, 3, 16);   // its stem
    Fill(b, 12, 8, 3, 22);   // a bar
    Fill(b, 20, 8, 12, 3);   // a T's arm...
    Fill(b, 25, 8, 3, 22);   // ...and stem
    Fill(b, 30, 16, 8, 14);  // a small letter under the arm, touching nothing
    Segmentation seg;
    std::string error;
    ASSERT_TRUE(SegmentLines(b, false, seg, error));
    ASSERT_EQ(seg.lines.size(), 1u);
    std::vector<GlyphLine> lines;
    ASSERT_TRUE(CutGlyphs(b, seg.lines, lines));
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<Glyph>& g = lines[0].glyphs;
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].parts.size(), 2u);
    EXPECT_EQ(g[0].box.top, 8);
    EXPECT_EQ(g[0].box.height, 22);
    EXPECT_EQ(g[1].parts.size(), 1u);
    EXPECT_EQ(g[2].box.left, 20);
    EXPECT_EQ(g[3].box.left, 30);
    // The small letter's features see only its own ink, not the arm above.
    EXPECT_TRUE(lines[0].Owns(g[3], 31, 20));
    EXPECT_FALSE(lines[0].Owns(g[3], 30, 9));
}

TEST(CaptionGlyphs, BaselineAndBodyComeFromTheGlyphsOnTheLine) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;  // ink boxes; the line spans rows 0..39
        int knownBody;
        int base, body;
    } cases[] = {
        // Capitals 20 rows, small letters 14, a descender to row 36.
        {"capitals and small letters", {{0, 10, 8, 20}, {10, 16, 8, 14}, {20, 16, 8, 21}, {30, 16, 8, 14}}, 0, 29, 20},
        // Only small letters: the height known from earlier lines holds.
        {"small letters only", {{0, 16, 8, 14}, {10, 16, 8, 14}, {20, 16, 8, 14}}, 20, 29, 20},
        // Capitals and digits only: their own height.
        {"capitals and digits only", {{0, 10, 8, 20}, {10, 10, 8, 20}, {20, 10, 8, 20}}, 22, 29, 20},
    };
    for (const Case& k : cases) {
        std::vector<GlyphLine> lines(1);
        lines[0].top = 0;
        lines[0].height = 40;
        for (const Box& box : k.boxes) {
            Glyph g;
            g.box = box;
            lines[0].glyphs.push_back(g);
        }
        int known = k.knownBody;
        MeasureLines(lines, known);
        EXPECT_EQ(lines[0].base, k.base) << k.name;
        EXPECT_EQ(lines[0].body, k.body) << k.name;
    }
}

TEST(CaptionGlyphs, WordRulesSettleBarsRingsAndCommas) {
    struct Case {
        const char* read;
        const char* want;
    } cases[] = {
        {"4O96", "4096"},             // a ring among digits
        {"555-O199", "555-0199"},     // past the hyphen of a number
        {"$l2", "$12"},               // a bar after a dollar
        {"l", "I"},                   // a bar alone is the pronoun
        {"l'm", "I'm"},               // ...and before an apostrophe
        {"I'II", "I'll"},             // bars after an apostrophe
        {"AII", "All"},               // bars after a capital to the end
        {"PlN", "PIN"},               // a bar between capitals
        {"Bil", "Bil"},               // after a small letter
        {"weII", "well"},
        {"Go_Ieft", "Go_left"},       // a bar opening a word mid-sentence
        {"Ivy", "Ivy"},               // ...and at the start of one
        {"that_'s", "that's"},        // no space inside a word
        {"''_Stop", "''Stop"},        // nor after an opening double quote
        {"Kids'_go", "Kids'_go"},     // one ending a word keeps its space
    };
    for (const Case& k : cases) {
        GlyphLine line = LineOf(k.read);
        ApplyWordRules(line);
        EXPECT_EQ(Labels(line), k.want) << k.read;
    }
    // A comma reaches below the baseline, a full stop does not.
    GlyphLine marks = LineOf("a.a.");
    marks.glyphs[1].box = {10, 28, 3, 3};  // bottom on the baseline (30)
    marks.glyphs[3].box = {26, 28, 3, 5};  // bottom 2 rows below it
    ApplyWordRules(marks);
    EXPECT_EQ(Labels(marks), "a.a,");
}

TEST(CaptionGlyphs, AnImageOfDustFailsTheCallRatherThanTakingLong) {
    // Lone pixels on every row, no two touching: 1440 parts in one line,
    // more than a caption holds characters.
    constexpr int kWidth = 720, kRows = 8;
    std::vector<std::uint16_t> image(static_cast<std::size_t>(kWidth) * (kRows + 2), 0);
    for (int y = 1; y <= kRows; ++y)
        for (int x = (y % 2) * 2; x < kWidth; x += 4) image[static_cast<std::size_t>(y) * kWidth + x] = 235;
    CaptionRecognizer r;
    std::vector<std::string> lines;
    EXPECT_FALSE(r.Recognize(image.data(), kWidth, kRows + 2, lines));
    EXPECT_TRUE(lines.empty());
}
