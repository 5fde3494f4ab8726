// The recognition's steps on small made images: binarisation, line finding,
// the bounded line text.
#include <gtest/gtest.h>

#include <numeric>

#include "CaptionRecognizer.h"
#include "Segmentation.h"

using namespace orvex::pictor::captions;

namespace {

// Paints filled rectangles into 16-bit images and checks what the recognition makes of them. Two
// tests call Binarise, one of them passing its result on to SegmentLines; the others send the
// whole image through CaptionRecognizer::Recognize and look at its return value or its lines.
// Pixels lie row after row without padding, and Fill does not clip, so a rectangle must stay
// inside its canvas.
struct Canvas {
    int width, height;
    std::vector<std::uint16_t> pixels;
    Canvas(int w, int h, std::uint16_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    void Fill(int x, int y, int w, int h, std::uint16_t v) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) pixels[static_cast<std::size_t>(r) * width + c] = v;
    }
};

// Adding up the ink values gives a pixel count because an ink pixel counts as 1: the 4x4 square
// below gives 16.
int InkCount(const BinaryImage& b) { return std::accumulate(b.ink.begin(), b.ink.end(), 0); }

}  // namespace

TEST(CaptionBinarise, MostFrequentIsBackgroundAndHighestOtherIsInk) {
    // Of 512 pixels, 487 stay 0, so 0 is the most frequent value; 200 beats 120 as the highest of
    // the rest.
    Canvas c(32, 16);
    c.Fill(2, 2, 4, 4, 200);   // 16 ink pixels
    c.Fill(10, 2, 3, 3, 120);  // a third value: background
    const BinaryImage b = Binarise(c.pixels.data(), c.width, c.height);
    EXPECT_EQ(InkCount(b), 16);
    EXPECT_TRUE(b.At(2, 2));
    EXPECT_FALSE(b.At(10, 2));
    EXPECT_FALSE(b.At(0, 0));
}

TEST(CaptionBinarise, ImageOfOneValueHasNoInkAndNoLines) {
    // The single value is the background whatever its brightness, and finding no text is a
    // success, not a failed call.
    for (std::uint16_t value : {0, 16, 235}) {
        Canvas c(64, 40, value);
        CaptionRecognizer r;
        std::vector<std::string> lines;
        ASSERT_TRUE(r.Recognize(c.pixels.data(), c.width, c.height, lines)) << value;
        EXPECT_TRUE(lines.empty()) << value;
    }
}

// The gap decides: rows 10-14 above a body at 18 leave 3 blank rows, rows 5-9 leave 8.
TEST(CaptionLines, ShortRunsJoinTheTextBelowOrAreDropped) {
    struct Case {
        const char* name;
        int shortTop, bodyTop;  // rows; bodyTop < 0: no body
        std::size_t lines;
        int firstLineTop;
    } cases[] = {
        {"a 5-row run alone is dropped", 20, -1, 0, 0},
        {"a 5-row run 3 rows above text joins it", 10, 18, 1, 10},
        {"a 5-row run 8 rows above text is dropped", 5, 18, 1, 18},
    };
    for (const Case& k : cases) {
        Canvas c(64, 60);
        c.Fill(4, k.shortTop, 6, 5, 255);
        if (k.bodyTop >= 0) c.Fill(4, k.bodyTop, 20, 20, 255);
        BinaryImage b = Binarise(c.pixels.data(), c.width, c.height);
        Segmentation seg;
        std::string error;
        ASSERT_TRUE(SegmentLines(b, false, seg, error)) << k.name;
        ASSERT_EQ(seg.lines.size(), k.lines) << k.name;
        if (k.lines) {
            EXPECT_EQ(seg.lines[0].top, k.firstLineTop) << k.name;
        }
    }
}

// One bar is 100 rows tall; the second image has 100 bars of 6 rows, 2 blank rows apart.
TEST(CaptionLines, TooManyLinesOrTooTallALineFailTheCall) {
    CaptionRecognizer r;
    std::vector<std::string> lines;
    Canvas tall(32, 120);
    tall.Fill(2, 5, 10, 100, 255);
    EXPECT_FALSE(r.Recognize(tall.pixels.data(), tall.width, tall.height, lines));
    Canvas many(16, 100 * 8);
    for (int i = 0; i < 100; ++i) many.Fill(2, i * 8, 4, 6, 255);
    EXPECT_FALSE(r.Recognize(many.pixels.data(), many.width, many.height, lines));
}

TEST(CaptionLineText, ALineLongerThanItsBufferIsCut) {
    // 600 narrow bars, 2 columns apart: more characters than a line buffer
    // of 500 bytes takes.
    constexpr int kBars = 600;
    // The last bar starts at column 4 + 599 * 4 = 2400, inside the 2416 columns.
    Canvas c(kBars * 4 + 16, 40);
    for (int i = 0; i < kBars; ++i) c.Fill(4 + i * 4, 10, 2, 24, 255);
    CaptionRecognizer r;
    std::vector<std::string> lines;
    ASSERT_TRUE(r.Recognize(c.pixels.data(), c.width, c.height, lines, false));
    ASSERT_EQ(lines.size(), 1u);
    // The cut costs characters, not the line end: 499 bytes include the newline.
    EXPECT_EQ(lines[0].size(), 499u);
    EXPECT_EQ(lines[0].back(), '\n');
}
