// Character error rate of the recognition on sentences that spumux renders
// in DejaVu Sans and Serif at 24, 28 and 32 px (none of them was used to
// make the glyph table).
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CaptionRecognizer.h"
#include "EditDistance.h"
#include "SpuFile.h"
#include "SubtitlePalette.h"

using namespace orvex::captions_tools;

namespace {

using caption_test::EditDistance;

// The lines of one subtitle joined by spaces, without the line ends.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    // Each line is copied because its end is trimmed: "Hello \n" and "world\n" become "Hello
    // world", which compares with a sentence that was broken over two lines.
    for (std::string l : lines) {
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
        if (!out.empty()) out += ' ';
        out += l;
    }
    return out;
}

}  // namespace

namespace {

std::vector<std::string> Sentences(int set) {
    std::vector<std::string> sentences;
    // Both variables must be set before this is called, as a null from getenv can't be made into a
    // string; the tests assert it first. A file that can't be opened gives an empty list.
    std::ifstream in(std::string(std::getenv("CAPTION_SENTENCES")) + "/sentences-" + std::to_string(set) + ".txt");
    for (std::string s; std::getline(in, s);) sentences.push_back(s);
    return sentences;
}

// Errors and characters of one rendering of sentence set `set`.
std::pair<std::size_t, std::size_t> ErrorsIn(const std::string& file, int set, bool upright) {
    const std::vector<std::string> sentences = Sentences(set);
    const std::vector<SubtitleBitmap> units = ReadSubtitleBitmaps(std::string(std::getenv("CAPTION_RENDERINGS")) + "/" + file);
    // An ASSERT can't be used in a function that returns a value, so the test goes on after a
    // mismatch, and the min below keeps both indexes in range.
    EXPECT_EQ(units.size(), sentences.size()) << file;
    orvex::pictor::captions::CaptionRecognizer recognizer;
    std::size_t errors = 0, total = 0;
    // Subtitle i is compared with sentence i, so the rendering must keep the order of the sentence
    // file.
    for (std::size_t i = 0; i < std::min(units.size(), sentences.size()); ++i) {
        int stride = 0;
        const auto image = LumaImage(units[i], kSubtitleLuma, &stride);
        std::vector<std::string> lines;
        EXPECT_TRUE(recognizer.Recognize(image.data(), stride, units[i].height, lines, upright));
        const std::string read = Joined(lines);
        const std::size_t e = EditDistance(read, sentences[i]);
        if (e) std::printf("%s: \"%s\" read as \"%s\"\n", file.c_str(), sentences[i].c_str(), read.c_str());
        errors += e;
        // The rate is measured against the length of the expected sentence, not of what was read.
        total += sentences[i].size();
    }
    return {errors, total};
}

}  // namespace

TEST(CaptionErrorRate, SlantedSubtitlesAreStraightenedBeforeTheyAreRead) {
    ASSERT_TRUE(std::getenv("CAPTION_RENDERINGS") && std::getenv("CAPTION_SENTENCES"));
    const auto [straightened, total] = ErrorsIn("DejaVuSans-Oblique-28-3.mpg", 3, true);
    const auto [slanted, same] = ErrorsIn("DejaVuSans-Oblique-28-3.mpg", 3, false);
    std::printf("oblique: character error rate %.2f %% straightened, %.2f %% as it is\n", 100.0 * straightened / total,
                100.0 * slanted / same);
    // Integer division rounds the limit down: a total of 1990 allows 59 errors.
    EXPECT_LE(straightened, total * 3 / 100);
    // Without this the first check could pass on a rendering that never needed straightening.
    EXPECT_GT(slanted, straightened);
}

TEST(CaptionErrorRate, CleanDejaVuSubtitlesReadAtTwoPercentOrBetter) {
    ASSERT_TRUE(std::getenv("CAPTION_RENDERINGS") && std::getenv("CAPTION_SENTENCES"));
    std::size_t errors = 0, total = 0;
    for (int set = 1; set <= 3; ++set) {
        // An empty set would compare nothing and leave setTotal at zero for the division below.
        ASSERT_FALSE(Sentences(set).empty()) << set;
        std::size_t setErrors = 0, setTotal = 0;
        for (const char* font : {"DejaVuSans", "DejaVuSerif"})
            for (int size : {24, 28, 32}) {
                // The names follow font-size-set, such as DejaVuSans-24-1.mpg; two fonts in three
                // sizes give six renderings a set.
                const auto [e, n] = ErrorsIn(std::string(font) + "-" + std::to_string(size) + "-" + std::to_string(set) + ".mpg",
                                             set, true);
                setErrors += e;
                setTotal += n;
            }
        std::printf("sentences %d: character error rate %.2f %% (%zu of %zu)\n", set, 100.0 * setErrors / setTotal,
                    setErrors, setTotal);
        errors += setErrors;
        total += setTotal;
    }
    // The errors are pooled, so every character weighs the same: 10 of 1000 and 90 of 3000 give
    // 2.5 %, not the 2 % mean of both rates. One set alone may pass the limit.
    const double rate = static_cast<double>(errors) / static_cast<double>(total);
    std::printf("all: character error rate %.2f %% (%zu of %zu)\n", 100.0 * rate, errors, total);
    EXPECT_LE(rate, 0.02);
}
