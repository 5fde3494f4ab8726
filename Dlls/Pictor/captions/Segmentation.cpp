/*
 * Makes a binary image of a grey one, finds its text lines as runs of rows with ink, and cuts each
 * line into characters at its blank columns. A slanted line can be sheared upright between these
 * two steps, since letters that lean over each other leave no blank column to cut at. The shear
 * rewrites the line's rows in the image itself, so the boxes refer to the changed image and not to
 * the one passed in. Lines and characters are stored in reading order, each line holding the index
 * of its first character and a count.
 */
#include "Segmentation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvex::pictor::captions {
namespace {

constexpr int kShortRun = 5;       // a run of ink rows this short or shorter is not a line alone
constexpr int kBridgeRows = 5;     // rows looked ahead to join a short run to what follows
constexpr int kShearMargin = 100;  // columns added on the left for the sheared line
constexpr double kUprightShare = 0.75;

bool RowHasInk(const BinaryImage& image, int y) {
    const std::uint8_t* row = &image.ink[static_cast<std::size_t>(y) * image.width];
    return std::any_of(row, row + image.width, [](std::uint8_t v) { return v != 0; });
}

// Columns of rows top..bottom that hold ink.
std::vector<std::uint8_t> InkColumns(const BinaryImage& image, int top, int bottom) {
    std::vector<std::uint8_t> marks(static_cast<std::size_t>(image.width), 0);
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* row = &image.ink[static_cast<std::size_t>(y) * image.width];
        for (std::size_t x = 0; x < marks.size(); ++x) marks[x] |= row[x];
    }
    return marks;
}

// Total width of blank column runs lying between ink columns.
int InnerBlankWidth(const std::vector<std::uint8_t>& marks) {
    int total = 0, run = 0;
    bool seenInk = false;
    for (std::uint8_t m : marks) {
        if (m) {
            // A blank run counts only once ink follows it, so both margins stay out: the columns 0
            // 1 0 0 1 0 give 2.
            if (seenInk) total += run;
            seenInk = true;
            run = 0;
        } else {
            ++run;
        }
    }
    return total;
}

// True when enough columns hold a vertical stroke longer than 3/4 of the
// line: the line stands upright.
bool LooksUpright(const BinaryImage& image, int top, int bottom) {
    const int height = bottom - top + 1;
    const std::vector<std::uint8_t> marks = InkColumns(image, top, bottom);
    const auto first = std::find(marks.begin(), marks.end(), 1);
    const auto last = std::find(marks.rbegin(), marks.rend(), 1);
    // `last` is a reverse iterator, so its distance from rend() is one past the last ink column:
    // ink from column 10 to 59 gives 60 - 10 = 50.
    const int inkWidth = first == marks.end() ? 0 : static_cast<int>((marks.rend() - last) - (first - marks.begin()));
    // A wider line needs more upright strokes, so that one chance stroke does not speak for all of
    // it.
    const int needed = inkWidth < 100 ? 1 : inkWidth < 200 ? 2 : 3;
    // Runs of every column at once, row by row.
    std::vector<int> run(static_cast<std::size_t>(image.width), 0), longest(static_cast<std::size_t>(image.width), 0);
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* row = &image.ink[static_cast<std::size_t>(y) * image.width];
        for (std::size_t x = 0; x < run.size(); ++x) {
            run[x] = row[x] ? run[x] + 1 : 0;
            longest[x] = std::max(longest[x], run[x]);
        }
    }
    int strokes = 0;
    // In a line of 20 rows a stroke must run unbroken for at least 16.
    for (int l : longest)
        if (l > kUprightShare * height && ++strokes >= needed) return true;
    return false;
}

// Shears rows top..bottom so that a slant of `angle` stands upright; the
// result is kShearMargin columns wider than the image.
BinaryImage Shear(const BinaryImage& image, int top, int bottom, double angle) {
    const int n = bottom - top + 1;
    BinaryImage out{image.width + kShearMargin, n, std::vector<std::uint8_t>(static_cast<std::size_t>(image.width + kShearMargin) * n, 0)};
    for (int j = 0; j < n; ++j) {
        // The bottom row moves by the full margin and higher rows by less, which pulls the top of
        // a right-leaning letter back to the left. With 21 rows and an angle of 0.2 the top row
        // moves by 96. A line has at most 98 rows and the angle stays below 45 degrees, so the
        // margin of 100 keeps all shifted columns at or above 0.
        const int shift = static_cast<int>(std::lround(kShearMargin - std::tan(angle) * (n - j - 1)));
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, top + j)) {
                const int to = x + shift;
                if (to >= 0 && to < out.width) out.Set(to, j, true);
            }
    }
    return out;
}

// Tries a range of slants and keeps the one that opens the widest blank space between the letters.
// Only the rows of this line are changed, and only if the shear gains something and its result
// fits the image.
void StraightenLine(BinaryImage& image, int top, int bottom) {
    if (LooksUpright(image, top, bottom)) return;
    const double limit = std::acos(-1.0) / 4;
    // Each angle is scored from the ink pixels' sheared columns alone; the
    // line is sheared in full once, at the best angle.
    const int n = bottom - top + 1;
    std::vector<std::pair<int, int>> ink;  // column, row within the line
    for (int j = 0; j < n; ++j)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, top + j)) ink.push_back({x, j});
    std::vector<std::uint8_t> columns(static_cast<std::size_t>(image.width + kShearMargin));
    std::vector<int> shift(static_cast<std::size_t>(n));
    int bestScore = -1;
    double bestAngle = 0;
    // Runs through 79 angles, from 0 to 0.78 radians. The shift must be rounded as in Shear, or
    // the score would belong to a different picture.
    for (int step = 0; step * 0.01 < limit; ++step) {
        const double angle = step * 0.01;
        for (int j = 0; j < n; ++j)
            shift[static_cast<std::size_t>(j)] = static_cast<int>(std::lround(kShearMargin - std::tan(angle) * (n - j - 1)));
        std::fill(columns.begin(), columns.end(), 0);
        for (const auto& [x, j] : ink) {
            const int to = x + shift[static_cast<std::size_t>(j)];
            if (to >= 0 && to < static_cast<int>(columns.size())) columns[static_cast<std::size_t>(to)] = 1;
        }
        const int score = InnerBlankWidth(columns);
        // On equal scores the smaller angle stays, so a line is not slanted further than needed.
        if (score > bestScore) {
            bestScore = score;
            bestAngle = angle;
        }
    }
    const BinaryImage best = Shear(image, top, bottom, bestAngle);
    const int unsheared = InnerBlankWidth(InkColumns(image, top, bottom));
    // Angle 0 is among those tried and scores the same as the untouched line, so an equal score
    // means that no shear helped.
    if (bestScore <= unsheared) return;
    const std::vector<std::uint8_t> marks = InkColumns(best, 0, best.height - 1);
    const auto first = std::find(marks.begin(), marks.end(), 1);
    const auto last = std::find(marks.rbegin(), marks.rend(), 1);
    const int from = static_cast<int>(first - marks.begin());
    const int to = static_cast<int>(marks.rend() - last) - 1;
    if (to - from + 1 > image.width) return;
    for (int j = 0; j < best.height; ++j)
        for (int x = 0; x < image.width; ++x) {
            // The ink is written back from column 0, so the line loses its left margin and old
            // pixels beyond its end are cleared. The test against `to` comes first because `sx`
            // can pass the sheared image's last column.
            const int sx = from + x;
            image.Set(x, top + j, sx <= to && best.At(sx, j));
        }
}

}  // namespace

// Only the low byte of each pixel counts. With 900 pixels of 0, 80 of 200 and 20 of 255, the
// background is 0 and the ink 255, while the 200s become background.
BinaryImage Binarise(const std::uint16_t* image, int width, int height) {
    BinaryImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
    std::array<std::uint32_t, 256> histogram{};
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) ++histogram[image[i] & 0xFF];
    int background = 0;
    for (int v = 1; v < 256; ++v)
        if (histogram[static_cast<std::size_t>(v)] > histogram[static_cast<std::size_t>(background)]) background = v;
    int ink = -1;
    for (int v = 255; v >= 0; --v)
        if (v != background && histogram[static_cast<std::size_t>(v)]) {
            ink = v;
            break;
        }
    if (ink < 0) return out;
    for (std::size_t i = 0; i < count; ++i) out.ink[i] = (image[i] & 0xFF) == ink ? 1 : 0;
    return out;
}

// On failure `out` keeps the lines finished so far, and perhaps characters of a line that was not
// added, so it is to be used only after true.
bool SegmentLines(BinaryImage& image, bool upright, Segmentation& out, std::string& error) {
    out = {};
    int y = 0;
    while (y < image.height) {
        if (!RowHasInk(image, y)) {
            ++y;
            continue;
        }
        const int top = y;
        int end = y;  // one past the run
        for (;;) {
            while (end < image.height && RowHasInk(image, end)) ++end;
            // Tested again after every join, since bridged rows add to the height.
            if (end - top > kMaxLineHeight) {
                error = "increase the value of \"MAX_CHAR_HEIGHT\"";
                return false;
            }
            // A short run that ends near the bottom of the image stands as a line of its own: with
            // 100 rows, when `end` is 95 or more.
            const bool tallEnough = end - top > kShortRun || end >= image.height - kShortRun;
            if (tallEnough) break;
            int next = end;
            while (next < image.height && next <= end + kBridgeRows && !RowHasInk(image, next)) ++next;
            // Up to 5 blank rows are bridged. For a run in rows 10 to 12 `end` is 13: ink in row
            // 18 joins it, while ink first in row 19 leaves the run dropped.
            if (next < image.height && next <= end + kBridgeRows) {
                end = next;  // dots and accents join the text below them
                continue;
            }
            end = -1;  // dropped
            // The rows before `next` are known to be blank or dropped, so the search resumes
            // there.
            y = next;
            break;
        }
        if (end < 0) continue;
        if (static_cast<int>(out.lines.size()) >= kMaxLines) {
            error = "No available space for line segment; increase the value of \"NO_MAX_LINE\"";
            return false;
        }
        TextLine line;
        line.top = top;
        line.bottom = end - 1;
        // Must come before the columns are marked, as the shear moves the ink that the cut is made
        // from.
        if (upright) StraightenLine(image, line.top, line.bottom);
        line.firstCharacter = static_cast<int>(out.characters.size());
        const std::vector<std::uint8_t> marks = InkColumns(image, line.top, line.bottom);
        for (int x = 0; x < image.width;) {
            if (!marks[static_cast<std::size_t>(x)]) {
                ++x;
                continue;
            }
            // Letters that touch or overlap in their columns stay together as one character here.
            int right = x;
            while (right + 1 < image.width && marks[static_cast<std::size_t>(right + 1)]) ++right;
            if (static_cast<int>(out.characters.size()) >= kMaxCharacters) {
                error = "No available space for character segment; increase the value of \"NO_MAX_CHAR\"";
                return false;
            }
            Character c;
            c.line = static_cast<int>(out.lines.size());
            // Each box takes the full height of the line, whatever rows the character's own ink
            // covers.
            c.box = {x, line.top, right - x + 1, line.Height()};
            out.characters.push_back(c);
            x = right + 1;
        }
        line.characterCount = static_cast<int>(out.characters.size()) - line.firstCharacter;
        out.lines.push_back(line);
        y = end;
    }
    return true;
}

}  // namespace orvex::pictor::captions
