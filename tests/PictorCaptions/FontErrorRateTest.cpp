// Character error rate of the caption recognition on sentences it never
// learnt from, rendered by spumux in a spread of the caption fonts (see
// held-out-renderings.txt), read through the player's subpicture path into
// the caption ring. bench/PictorCaptions measures every font, weight, size
// and colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EditDistance.h"
#include "SubtitleStream.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string s; std::getline(in, s);) out.push_back(s);
    return out;
}

// Lines joined by single spaces: spumux breaks a line too long for the
// picture where a space was.
std::string Joined(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' || c == '|' ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

TEST(CaptionFonts, HeldOutSentencesReadAtOnePercentOrBetterInEveryFont) {
    const std::string renderings = Env("CAPTION_RENDERINGS"), sentencesDir = Env("CAPTION_SENTENCES");
    ASSERT_FALSE(renderings.empty() || sentencesDir.empty());
    const std::vector<std::string> sentences = Lines(sentencesDir + "/held-out-sentences.txt");
    ASSERT_EQ(sentences.size(), 48u);
    const std::vector<std::string> cases = Lines(sentencesDir + "/held-out-renderings.txt");
    ASSERT_FALSE(cases.empty());
    std::size_t allErrors = 0, allCharacters = 0;
    for (const std::string& c : cases) {
        std::istringstream fields(c);
        std::string font, size, colour;
        fields >> font >> size >> colour;
        const std::string file = renderings + "/held-out/" + font + "-" + size + "-" + colour + ".mpg";
        std::vector<orvex::captions_tools::RecognisedSubtitle> read;
        ASSERT_TRUE(orvex::captions_tools::RecogniseSubtitleStream(file, read)) << file;
        ASSERT_EQ(read.size(), sentences.size()) << file;
        std::size_t errors = 0, characters = 0;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const std::string want = Joined(sentences[i]), got = Joined(read[i].text);
            const std::size_t e = caption_test::EditDistance(got, want);
            if (e) std::printf("%s %s %s: \"%s\" read as \"%s\"\n", font.c_str(), size.c_str(), colour.c_str(), want.c_str(), got.c_str());
            errors += e;
            characters += want.size();
        }
        const double rate = 100.0 * static_cast<double>(errors) / static_cast<double>(characters);
        std::printf("%s %s px %s: character error rate %.2f %% (%zu of %zu)\n", font.c_str(), size.c_str(), colour.c_str(), rate,
                    errors, characters);
        EXPECT_LE(rate, 1.0) << c;
        allErrors += errors;
        allCharacters += characters;
    }
    std::printf("held-out, all: character error rate %.2f %%\n",
                100.0 * static_cast<double>(allErrors) / static_cast<double>(allCharacters));
}
