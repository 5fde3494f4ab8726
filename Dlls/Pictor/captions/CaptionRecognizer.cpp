#include "CaptionRecognizer.h"

#include <algorithm>

#include "Classify.h"
#include "ContextRules.h"
#include "Debug.h"
#include "LineText.h"
#include "Segmentation.h"

namespace orvex::pictor::captions {
namespace {

constexpr int kNarrowSpace = 5;
constexpr int kWideSpace = 8;
constexpr int kLearningCalls = 5;
constexpr double kWideShare = 0.45;
constexpr double kWideGap = 4;
constexpr int kLearningLines = 10;
constexpr double kSpacePerXHeight = 0.6;

struct GapStats {
    double share = 0;  // spaces among gaps
    double meanGap = 0;
};

// Marks spaces in lines [0, lineCount) and returns the share and mean gap.
GapStats Mark(const std::vector<TextLine>& lines, std::size_t lineCount, std::vector<Character>& characters,
              int threshold) {
    int gaps = 0, spaces = 0;
    double gapSum = 0;
    for (std::size_t l = 0; l < lineCount; ++l) {
        const TextLine& line = lines[l];
        for (int i = line.firstCharacter; i < line.firstCharacter + line.characterCount; ++i) {
            Character& c = characters[static_cast<std::size_t>(i)];
            c.spaceAfter = false;
            if (i + 1 >= line.firstCharacter + line.characterCount) continue;
            const int gap = characters[static_cast<std::size_t>(i + 1)].box.left - (c.box.left + c.box.width);
            // Letters of large type stand farther apart.
            const int scaled = static_cast<int>(kSpacePerXHeight * (line.base - line.upper + 1));
            c.spaceAfter = gap > std::max(threshold, scaled);
            ++gaps;
            spaces += c.spaceAfter;
            gapSum += gap;
        }
    }
    if (gaps == 0) return {};
    return {static_cast<double>(spaces) / gaps, gapSum / gaps};
}

}  // namespace

void CaptionRecognizer::MarkSpaces(const std::vector<TextLine>& lines, std::vector<Character>& characters) {
    const GapStats stats = Mark(lines, lines.size(), characters, spaceThreshold_);
    if (recognitions_ < kLearningCalls) {
        spaceShareSum_ += stats.share;
        meanGapSum_ += stats.meanGap;
        // While the statistics are still learnt, an image whose own gaps
        // are wide is marked again with the wide threshold at once.
        const std::size_t sample = std::min(lines.size(), static_cast<std::size_t>(kLearningLines));
        const GapStats own = Mark(lines, sample, characters, spaceThreshold_);
        if (own.share > kWideShare || own.meanGap > kWideGap) Mark(lines, lines.size(), characters, kWideSpace);
        else Mark(lines, lines.size(), characters, spaceThreshold_);
        if (recognitions_ + 1 == kLearningCalls) {
            const bool wide = spaceShareSum_ / kLearningCalls > kWideShare || meanGapSum_ / kLearningCalls > kWideGap;
            spaceThreshold_ = wide ? kWideSpace : kNarrowSpace;
        }
    }
}

bool CaptionRecognizer::Recognize(const std::uint16_t* image, int width, int height,
                                  std::vector<std::string>& lines, bool upright) {
    lines.clear();
    if (!image || width <= 0 || height <= 0) {
        platform::debug_printf("captions: empty image");
        return false;
    }
    BinaryImage binary = Binarise(image, width, height);
    Segmentation seg;
    std::string error;
    if (!SegmentLines(binary, upright, seg, error)) {
        platform::debug_printf("captions: %s", error.c_str());
        platform::debug_printf("captions: ERROR in Character_preprocessing !");
        return false;
    }
    FindLineGuides(binary, seg.lines, global_);
    MarkSpaces(seg.lines, seg.characters);
    ClassifyCharacters(binary, seg.lines, seg.characters, refs_);
    ApplyContextRules(seg.lines, seg.characters);
    if (!ClassifyComponents(binary, seg.lines, seg.characters, refs_, error)) {
        platform::debug_printf("captions: %s", error.c_str());
        platform::debug_printf("captions: ERROR in Component_labeling !");
        return false;
    }
    ApplyLetterRules(seg.lines, seg.characters);
    for (const TextLine& line : seg.lines) {
        lines.push_back(LineText(line, seg.characters));
        const std::string& text = lines.back();
        platform::debug_printf("captions: %.*s", static_cast<int>(text.size() - 1), text.c_str());
    }
    ++recognitions_;
    return true;
}

}  // namespace orvex::pictor::captions
