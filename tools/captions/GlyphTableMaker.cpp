// Makes the recognition's glyph table from subtitle renderings of a known
// text: caption_glyph_table_maker OUT.cpp TEXTFILE FONT:SIZE:FILE...
// Each FILE is TEXTFILE rendered by render-subtitles.sh in one font at one
// size. Every rendered line goes through the recognition's own reading;
// a line cut into as many glyphs as it has characters (spaces left out)
// gives each glyph's features to its character. The prototypes are the
// mean features per character, font and size range; the word gap is the
// share of the body height that best parts the gaps between words from
// those inside them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "GlyphReading.h"
#include "GlyphTable.h"
#include "GlyphText.h"
#include "SpuFile.h"
#include "SubtitlePalette.h"

using namespace orvex::pictor::captions;
using namespace orvex::captions_tools;

namespace {

// Sizes up to the first bound make the first size range, and so on.
constexpr int kSizeRanges[] = {26, 34};
constexpr int kNarrowGlyph = 5;  // pixels

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

struct Sum {
    GlyphFeatures total{};
    int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.cpp TEXTFILE FONT:SIZE:FILE...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> texts;
    {
        std::ifstream in(argv[2]);
        for (std::string s; std::getline(in, s);) texts.push_back(s);
    }
    std::map<std::tuple<char, std::string, int>, Sum> sums;
    struct Gap {
        char left, right;
        float share;  // of the body
        bool word;
        int line;
        float offset = 0;  // the line's own spacing
    };
    std::vector<Gap> gaps;
    int usedLines = 0, skippedLines = 0;
    for (int a = 3; a < argc; ++a) {
        const std::vector<std::string> spec = Split(argv[a], ':');
        if (spec.size() != 3) {
            std::fprintf(stderr, "bad argument %s\n", argv[a]);
            return 2;
        }
        const std::string& font = spec[0];
        const int size = std::stoi(spec[1]);
        const int range = static_cast<int>(std::upper_bound(std::begin(kSizeRanges), std::end(kSizeRanges), size) - std::begin(kSizeRanges));
        const std::vector<SubtitleBitmap> units = ReadSubtitleBitmaps(spec[2]);
        if (units.size() != texts.size()) {
            std::fprintf(stderr, "%s: %zu units, %zu wanted\n", spec[2].c_str(), units.size(), texts.size());
            return 1;
        }
        int knownBody = 0;
        for (std::size_t u = 0; u < units.size(); ++u) {
            int stride = 0;
            const auto image = LumaImage(units[u], kSubtitleLuma, &stride);
            std::vector<GlyphLine> lines;
            std::string error;
            if (!ReadGlyphLines(image.data(), stride, units[u].height, true, knownBody, lines, error)) {
                std::fprintf(stderr, "%s: unit %zu: %s\n", spec[2].c_str(), u, error.c_str());
                continue;
            }
            const std::vector<std::string> wanted = Split(texts[u], '|');
            if (lines.size() != wanted.size()) {
                std::fprintf(stderr, "%s: unit %zu: %zu lines, %zu wanted\n", spec[2].c_str(), u, lines.size(), wanted.size());
                skippedLines += static_cast<int>(wanted.size());
                continue;
            }
            for (std::size_t l = 0; l < lines.size(); ++l) {
                std::string chars;
                std::vector<bool> spaceAfter;
                for (char c : wanted[l]) {
                    if (c == ' ') {
                        if (!spaceAfter.empty()) spaceAfter.back() = true;
                        continue;
                    }
                    if (c == '"') {
                        chars += "''";
                        spaceAfter.push_back(false);
                        spaceAfter.push_back(false);
                        continue;
                    }
                    chars += c;
                    spaceAfter.push_back(false);
                }
                const GlyphLine& line = lines[l];
                // A per cent sign whose rings stand apart from its stroke is
                // three glyphs: they are learnt as the three parts.
                const std::size_t percents = static_cast<std::size_t>(std::count(chars.begin(), chars.end(), '%'));
                const bool threeParts = line.glyphs.size() == chars.size() + 2 * percents;
                if (percents && (threeParts || line.glyphs.size() == chars.size() + percents)) {
                    std::string parts;
                    std::vector<bool> partSpaces;
                    for (std::size_t c = 0; c < chars.size(); ++c) {
                        if (chars[c] == '%' && threeParts) {
                            parts += {kPercentUpperRing, kPercentStroke, kPercentLowerRing};
                            partSpaces.insert(partSpaces.end(), {false, false});
                        } else if (chars[c] == '%') {
                            parts += {kPercentLeft, kPercentRight};
                            partSpaces.push_back(false);
                        } else {
                            parts += chars[c];
                        }
                        partSpaces.push_back(spaceAfter[c]);
                    }
                    chars = parts;
                    spaceAfter = partSpaces;
                }
                if (line.glyphs.size() != chars.size()) {
                    std::fprintf(stderr, "%s: \"%s\": %zu glyphs, %zu characters\n", spec[2].c_str(), wanted[l].c_str(),
                                 line.glyphs.size(), chars.size());
                    ++skippedLines;
                    continue;
                }
                ++usedLines;
                for (std::size_t g = 0; g < chars.size(); ++g) {
                    // The shape of a glyph a few pixels wide changes from size
                    // to size: such glyphs get a prototype for each size.
                    const int key = line.glyphs[g].box.width <= kNarrowGlyph ? 100 + size : range;
                    Sum& s = sums[{chars[g], font, key}];
                    for (int i = 0; i < kGlyphFeatureCount; ++i)
                        s.total[static_cast<std::size_t>(i)] += line.glyphs[g].features[static_cast<std::size_t>(i)];
                    ++s.count;
                    if (g + 1 < chars.size()) {
                        const float gap = static_cast<float>(line.glyphs[g + 1].box.left - line.glyphs[g].box.Right() - 1) /
                                          static_cast<float>(line.body);
                        gaps.push_back({chars[g], chars[g + 1], gap, spaceAfter[g], usedLines});
                    }
                }
            }
        }
    }
    // A gap between letters is taken as what the left glyph leaves after
    // it plus what the right one leaves before it; both are fitted to the
    // gaps inside words, and a gap is a space when it exceeds them by more
    // than the threshold that misplaces fewest gaps.
    std::array<double, 128> after{}, before{};
    for (int round = 0; round < 20; ++round) {
        std::array<double, 128> sum{};
        std::array<int, 128> count{};
        for (const Gap& g : gaps)
            if (!g.word) {
                sum[static_cast<unsigned char>(g.left) & 127] += g.share - before[static_cast<unsigned char>(g.right) & 127];
                ++count[static_cast<unsigned char>(g.left) & 127];
            }
        for (int i = 0; i < 128; ++i) after[static_cast<std::size_t>(i)] = count[static_cast<std::size_t>(i)] ? sum[static_cast<std::size_t>(i)] / count[static_cast<std::size_t>(i)] : 0;
        sum = {};
        count = {};
        for (const Gap& g : gaps)
            if (!g.word) {
                sum[static_cast<unsigned char>(g.right) & 127] += g.share - after[static_cast<unsigned char>(g.left) & 127];
                ++count[static_cast<unsigned char>(g.right) & 127];
            }
        for (int i = 0; i < 128; ++i) before[static_cast<std::size_t>(i)] = count[static_cast<std::size_t>(i)] ? sum[static_cast<std::size_t>(i)] / count[static_cast<std::size_t>(i)] : 0;
    }
    auto bestThreshold = [&](auto residual, std::size_t& fewest) {
        std::vector<float> candidates;
        for (const Gap& g : gaps) candidates.push_back(residual(g));
        std::sort(candidates.begin(), candidates.end());
        float best = 0.3f;
        fewest = gaps.size() + 1;
        for (std::size_t i = 0; i + 1 < candidates.size(); i += std::max<std::size_t>(1, candidates.size() / 4000)) {
            const float t = (candidates[i] + candidates[i + 1]) / 2;
            const std::size_t wrong = static_cast<std::size_t>(
                std::count_if(gaps.begin(), gaps.end(), [&](const Gap& g) { return (residual(g) > t) != g.word; }));
            if (wrong < fewest) {
                fewest = wrong;
                best = t;
            }
        }
        return best;
    };
    auto usual = [&](const Gap& g) {
        return static_cast<float>(after[static_cast<unsigned char>(g.left) & 127] + before[static_cast<unsigned char>(g.right) & 127]);
    };
    for (std::size_t i = 0; i < gaps.size();) {
        std::size_t end = i;
        std::vector<float> residuals;
        for (; end < gaps.size() && gaps[end].line == gaps[i].line; ++end) residuals.push_back(gaps[end].share - usual(gaps[end]));
        const float offset = LineSpacingOffset(residuals);
        for (; i < end; ++i) gaps[i].offset = offset;
    }
    std::size_t plainWrong = 0, fewest = 0;
    const float plainGap = bestThreshold([](const Gap& g) { return g.share; }, plainWrong);
    const float wordGap = bestThreshold(
        [&](const Gap& g) { return g.share - usual(g) - g.offset; },
        fewest);
    std::fprintf(stderr, "gaps: %zu; a plain threshold (%.3f) misplaces %zu\n", gaps.size(), plainGap, plainWrong);
    std::fprintf(stderr, "%d lines used, %d skipped; %zu prototypes; word gap %.3f of the body (%zu of %zu gaps misplaced)\n",
                 usedLines, skippedLines, sums.size(), wordGap, fewest, gaps.size());
    std::ofstream out(argv[1]);
    out << "// Generated by tools/captions/make-glyph-table.sh from spumux renderings of\n"
           "// tools/captions/training.txt in the fonts of tools/captions/fonts.txt;\n"
           "// do not edit. Remake with\n"
           "//   tools/captions/make-glyph-table.sh build/release\n"
           "#include \"GlyphTable.h\"\n\n"
           "namespace orvex::pictor::captions {\n\n"
           "const GlyphPrototype kGlyphPrototypes[] = {\n";
    for (const auto& [key, s] : sums) {
        const char label = std::get<0>(key);
        std::string name = std::string("'") + label + "'";
        if (label == '\'') name = "'\\''";
        if (label == kPercentUpperRing) name = "kPercentUpperRing";
        if (label == kPercentStroke) name = "kPercentStroke";
        if (label == kPercentLowerRing) name = "kPercentLowerRing";
        if (label == kPercentLeft) name = "kPercentLeft";
        if (label == kPercentRight) name = "kPercentRight";
        out << "    {" << name << ", {";
        for (int i = 0; i < kGlyphFeatureCount; ++i) {
            char v[16];
            std::snprintf(v, sizeof v, "%.1f", s.total[static_cast<std::size_t>(i)] / s.count);
            std::string value = v;
            if (value.size() > 2 && value.compare(value.size() - 2, 2, ".0") == 0) value.resize(value.size() - 2);
            if (value == "-0") value = "0";
            out << value << (i + 1 < kGlyphFeatureCount ? "," : "");
        }
        out << "}},  // " << std::get<1>(key)
            << (std::get<2>(key) >= 100 ? " size " + std::to_string(std::get<2>(key) - 100) : " size range " + std::to_string(std::get<2>(key)))
            << "\n";
    }
    char gap[32];
    std::snprintf(gap, sizeof gap, "%.3f", wordGap);
    out << "};\n"
           "const int kGlyphPrototypeCount = static_cast<int>(sizeof kGlyphPrototypes / sizeof kGlyphPrototypes[0]);\n"
           "const float kWordGapShare = "
        << gap << "f;\n";
    auto table = [&](const char* name, const std::array<double, 128>& values) {
        out << "const float " << name << "[128] = {";
        for (int i = 0; i < 128; ++i) {
            char v[16];
            std::snprintf(v, sizeof v, "%.3f", values[static_cast<std::size_t>(i)]);
            out << (i % 16 == 0 ? "\n    " : " ") << v << "f,";
        }
        out << "\n};\n";
    };
    table("kGapAfter", after);
    table("kGapBefore", before);
    out << "\n}  // namespace orvex::pictor::captions\n";
    return out ? 0 : 1;
}
