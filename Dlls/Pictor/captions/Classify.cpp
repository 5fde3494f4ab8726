/*
 * Labels segmented characters in two passes. ClassifyCharacters fits each box to its ink, notes
 * where that ink lies against the line's upper and base rows, and picks a sign by shape or the
 * best match among the classes that fit there. ClassifyComponents then splits the characters that
 * may hold several letters into connected parts and labels each part in the same way. It relies on
 * the labels and ratios of the first pass, so the order of the two matters.
 */
#include "Classify.h"

#include <algorithm>
#include <cmath>

#include "ClassLabels.h"
#include "Zoning.h"

namespace orvex::pictor::captions {
namespace {

// An absolute number of rows, not a share of the box height.
constexpr int kMostlyEmptyRows = 5;

// Class indexes named by position.
constexpr int kFirstCapital = 42, kLastCapital = 93, kFirstDigit = 94, kLastDigit = 111;
// Positions in the label table: 'l' is at 32 and 40, the first '1' at 94 and the second 'f' at 36.
constexpr int kLowerL = 32, kLowerLSecond = 40, kDigitOne = 94, kLowerFSecond = 36;

// Ink tests of a box.
struct BoxShape {
    int topEmptyRows = 0;     // rows without ink in the top half
    int bottomEmptyRows = 0;  // rows without ink in the bottom half
    bool topInk = false;      // ink in the first two rows
};

BoxShape Shape(const BinaryImage& image, const Box& box) {
    auto rowEmpty = [&](int y) {
        for (int x = box.left; x <= box.Right(); ++x)
            if (image.At(x, y)) return false;
        return true;
    };
    BoxShape s;
    // With an odd height the middle row belongs to neither half: 7 rows count as 3 above and 3
    // below.
    const int half = box.height / 2;
    for (int i = 0; i < half; ++i) {
        s.topEmptyRows += rowEmpty(box.top + i);
        s.bottomEmptyRows += rowEmpty(box.Bottom() - i);
    }
    for (int i = 0; i < std::min(2, box.height); ++i)
        if (!rowEmpty(box.top + i)) s.topInk = true;
    return s;
}

Label Fixed(char sign) {
    Label l;
    l.code = static_cast<std::uint8_t>(sign);
    return l;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Both tolerances grow with the line but never fall below one row: a line of 40 rows gets 3 here
// and 2 at the base.
int TopTolerance(const TextLine& line) { return std::max(1, static_cast<int>(std::lround(0.08 * line.Height()))); }
int BaseTolerance(const TextLine& line) { return std::max(1, static_cast<int>(std::lround(0.06 * line.Height()))); }

// Box, flags and ratio of the ink `ink` (rows of the whole line) within `line`.
void Settle(const TextLine& line, const Box& ink, Box& box, bool& topBelow, bool& bottomAbove, float& ratio) {
    topBelow = ink.top >= line.upper - TopTolerance(line);
    bottomAbove = ink.Bottom() <= line.base + BaseTolerance(line);
    // Low ink gets a box stretched to the line's own rows, so that its place shows up as empty
    // rows. In a line of 40 rows with upper 10 and base 30, a dot 4 wide on rows 27 to 30 gets
    // rows 10 to 30: the ratio is 4/21, about 0.19, the top half is empty, and ClassifyCharacter
    // returns '.'.
    if (ink.height > 0.4 * line.Height()) {
        box = ink;
    } else {
        const int top = topBelow ? std::min(line.upper, ink.top) : line.top;
        const int bottom = bottomAbove ? std::max(line.base, ink.Bottom()) : line.bottom;
        box = {ink.left, top, ink.width, bottom - top + 1};
    }
    ratio = static_cast<float>(box.width) / static_cast<float>(box.height);
}

const std::vector<int>& XHeightClasses() {
    static const std::vector<int> list = Join(ClassRange(0, 25), CandidatesByLabel({kPairRw, kPairRv}));
    return list;
}

// 'i' and 'l' are left out: ClassifyCharacter finds 'i' by the gap under its dot and tries 'l'
// only for narrow boxes.
const std::vector<int>& TallClasses() {
    static const std::vector<int> list =
        Join(Join(Join(ClassRange(kFirstCapital, kLastCapital), CandidatesByLabel({'b', 'd', 'f', 'h', 'k', 't'})),
                  ClassRange(kFirstDigit, kLastDigit)),
             CandidatesByLabel({'?', '%', '$', kPairCt, kPairRt, kPairTV, kPairFl, kPairTw, kPairTt, kPairFf, kPairEx,
                                kPairEY, kPairEW, kPairEV}));
    return list;
}

const std::vector<int>& DescenderClasses() {
    static const std::vector<int> list = CandidatesByLabel({'g', 'p', 'q', 'y', kPairRy});
    return list;
}

// The two flags choose one of four zones: small letters, tall characters, descenders, or ink that
// reaches past both rows. Within a zone, signs that show in the ratio and the empty rows are
// settled first; the rest is matched against that zone's classes only, which keeps apart
// characters that differ mainly in height or position.
Label ClassifyCharacter(const References& refs, const Features& f, const BoxShape& s, bool topBelow,
                        bool bottomAbove, float ratio) {
    const bool topEmpty = s.topEmptyRows > 0, bottomEmpty = s.bottomEmptyRows > 0;
    const bool topMostly = s.topEmptyRows >= kMostlyEmptyRows, bottomMostly = s.bottomEmptyRows >= kMostlyEmptyRows;
    if (topBelow && bottomAbove) {
        if (ratio >= 2) {
            Label l = MatchCandidates(refs, f, CandidatesByLabel({kPairRw, kPairRv}));
            // A lower score is a better match. '*' marks a wide box that fits neither pair;
            // KeepsWhole does not hold it back, so ClassifyComponents can still split it.
            return l.score > 1.5f ? Fixed('*') : l;
        }
        if (ratio < 0.35f) return Fixed(s.topInk ? ':' : '.');
        // A bar in a stretched box leaves many rows empty above or below it; a letter fills its
        // rows.
        if (topMostly || bottomMostly) return Fixed('-');
        if (topEmpty && bottomEmpty) return Fixed(s.topInk ? ':' : ratio > 0.4f ? '-' : '.');
        return MatchCandidates(refs, f, XHeightClasses());
    }
    if (!topBelow && bottomAbove) {
        if (ratio >= 0.28f) {
            // Empty rows in the upper half alone are the gap between dot and stem.
            if (topEmpty && !bottomEmpty) return Fixed('i');
            if (topEmpty && bottomEmpty) return Fixed('\'');
            return MatchCandidates(refs, f, TallClasses());
        }
        // The same test turned round: a gap in the lower half alone sets the point of '!' apart
        // from its stroke.
        if (!topEmpty && bottomEmpty) return Fixed('!');
        if (topEmpty && bottomEmpty) return Fixed('\'');
        if (topEmpty) return Fixed('i');
        // A narrow stroke without gaps is matched only against one-stroke shapes, not the whole
        // tall list.
        return MatchCandidates(refs, f, {kLowerL, kLowerLSecond, kDigitOne, kLowerFSecond});
    }
    if (topBelow && !bottomAbove) {
        // Ink in the first two rows is the upper dot of ';'; a comma leaves them empty.
        if (topMostly) return Fixed(s.topInk ? ';' : ',');
        return MatchCandidates(refs, f, DescenderClasses());
    }
    if (topEmpty && !bottomEmpty) return Fixed('j');
    // DejaVu's J reaches below the baseline; unlike j it has no dot.
    Label l = MatchCandidates(refs, f, CandidatesByLabel({'[', ']', 'j', 'J', 'Q', kPairTy}));
    if (l.code == 'j' && !topEmpty) l.code = 'J';
    return l;
}

// Works like ClassifyCharacter but sees a single connected part, so signs made of separate pieces,
// such as ':', ';', 'i' or '!', are not among its answers.
Label ClassifyComponent(const References& refs, const Features& f, const BoxShape& s, bool topBelow,
                        bool bottomAbove, float ratio) {
    const bool topEmpty = s.topEmptyRows > 0, bottomEmpty = s.bottomEmptyRows > 0;
    if (topBelow && bottomAbove) {
        if (ratio >= 2) return Fixed('*');
        if (ratio < 0.3f) return Fixed('.');
        if (s.topEmptyRows >= kMostlyEmptyRows || s.bottomEmptyRows >= kMostlyEmptyRows) return Fixed('-');
        return MatchCandidates(refs, f, XHeightClasses());
    }
    if (topBelow) {
        if (ratio < 0.5f && s.topEmptyRows >= kMostlyEmptyRows && bottomEmpty) return Fixed(',');
        return MatchCandidates(refs, f, DescenderClasses());
    }
    if (bottomAbove) {
        if (topEmpty && bottomEmpty) return Fixed('\'');
        // A bar stands for a one-stroke letter; the capitals hold none of them.
        if (ratio < 0.28f) return MatchCandidates(refs, f, {kLowerL, kLowerLSecond, kDigitOne, kLowerFSecond});
        return MatchCandidates(refs, f, TallClasses());
    }
    // Width parts the two groups here: brackets are narrow, while 'Q' and the touching "ty" are at
    // least half as wide as high.
    if (ratio >= 0.5f) return MatchCandidates(refs, f, CandidatesByLabel({'Q', kPairTy}));
    return MatchCandidates(refs, f, CandidatesByLabel({'[', ']'}));
}

// 8-connected labelling of the ink in `area`; each part's pixel list.
std::vector<std::vector<std::pair<int, int>>> ConnectedParts(const BinaryImage& image, const Box& area) {
    // One entry per pixel of the area: -1 while unvisited, then the index of its part.
    std::vector<int> mark(static_cast<std::size_t>(area.width) * area.height, -1);
    std::vector<std::vector<std::pair<int, int>>> parts;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            if (!image.At(area.left + x, area.top + y) || mark[static_cast<std::size_t>(y) * area.width + x] >= 0) continue;
            const int id = static_cast<int>(parts.size());
            parts.emplace_back();
            // An explicit stack instead of recursion, so a large blob cannot exhaust the call
            // stack.
            stack.assign(1, {x, y});
            mark[static_cast<std::size_t>(y) * area.width + x] = id;
            while (!stack.empty()) {
                auto [cx, cy] = stack.back();
                stack.pop_back();
                parts.back().push_back({area.left + cx, area.top + cy});
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        // The bounds test must come before the index into `mark`; it also keeps
                        // the fill inside the area.
                        if (nx < 0 || ny < 0 || nx >= area.width || ny >= area.height) continue;
                        int& m = mark[static_cast<std::size_t>(ny) * area.width + nx];
                        if (m >= 0 || !image.At(area.left + nx, area.top + ny)) continue;
                        // Marked when pushed, not when popped, so a pixel enters the stack and its
                        // part only once.
                        m = id;
                        stack.push_back({nx, ny});
                    }
            }
        }
    return parts;
}

// Says which characters are not to be split: signs that consist of several pieces anyway, '%' and
// the "rv" pair when they matched well, and boxes at most half as wide as high.
bool KeepsWhole(const Character& c) {
    switch (c.label.code) {
        case '!': case ':': case ';': case '?': case 'i': case '\'': case 'j':
            return true;
        default:
            break;
    }
    if ((c.label.code == '%' || c.label.code == kPairRv) && c.label.score < 0.5f) return true;
    return c.ratio <= 0.5f;
}

}  // namespace

void ClassifyCharacters(const BinaryImage& image, const std::vector<TextLine>& lines,
                        std::vector<Character>& characters, const References& refs) {
    for (Character& c : characters) {
        const TextLine& line = lines[static_cast<std::size_t>(c.line)];
        // Takes the character's columns over the full height of the line, so dots and tails
        // outside the segmented box are found too.
        const Box cut{c.box.left, line.top, c.box.width, line.Height()};
        const Box ink = InkBounds(image, cut);
        // Without ink the character keeps its earlier box and label; going on would give Settle an
        // empty box to measure.
        if (ink.height == 0) continue;
        Settle(line, ink, c.box, c.topBelowUpper, c.bottomAboveBase, c.ratio);
        const Features f = ZoneFeatures(image, c.box);
        c.label = ClassifyCharacter(refs, f, Shape(image, c.box), c.topBelowUpper, c.bottomAboveBase, c.ratio);
    }
}

bool ClassifyComponents(const BinaryImage& image, const std::vector<TextLine>& lines,
                        std::vector<Character>& characters, const References& refs, std::string& error) {
    // Counts the parts of all characters in the call, as kMaxComponents is a limit for the whole
    // set and not for one character.
    int total = 0;
    for (Character& c : characters) {
        if (c.box.width > kMaxCharacterWidth) {
            error = "increase the value of MAX_CHAR_WIDTH";
            return false;
        }
        if (KeepsWhole(c)) continue;
        const TextLine& line = lines[static_cast<std::size_t>(c.line)];
        const Box cut{c.box.left, line.top, c.box.width, line.Height()};
        auto parts = ConnectedParts(image, cut);
        // Ink in one piece has nothing to split; the character keeps its label and gets no
        // components.
        if (parts.size() < 2) continue;
        if (total + static_cast<int>(parts.size()) > kMaxComponents) {
            error = "No available space for component space";
            return false;
        }
        total += static_cast<int>(parts.size());
        // Each part alone on a blank image of the character's rows.
        BinaryImage alone{cut.width, cut.height, {}};
        for (const auto& part : parts) {
            // Wipes the previous part. On a shared image, neighbours whose columns overlap would
            // count in the features and empty rows of this one.
            alone.ink.assign(static_cast<std::size_t>(cut.width) * cut.height, 0);
            for (auto [x, y] : part) alone.Set(x - cut.left, y - cut.top, true);
            const Box ink = InkBounds(alone, {0, 0, cut.width, cut.height});
            // The line is moved into the small image's coordinates, where its top is row 0: top
            // 100 and upper 108 become 0 and 8. Settle and Shape then work on the same rows as
            // `alone`.
            TextLine local = line;
            local.top = 0;
            local.bottom = cut.height - 1;
            local.upper = line.upper - line.top;
            local.base = line.base - line.top;
            Component comp;
            bool topBelow = false, bottomAbove = false;
            float ratio = 0;
            Settle(local, ink, comp.box, topBelow, bottomAbove, ratio);
            const Features f = ZoneFeatures(alone, comp.box);
            comp.label = ClassifyComponent(refs, f, Shape(alone, comp.box), topBelow, bottomAbove, ratio);
            // Back to coordinates of the full image, after the last use of the box on `alone`.
            comp.box.left += cut.left;
            comp.box.top += cut.top;
            c.components.push_back(comp);
        }
        // Parts were found row by row, so they are put into reading order here. Among equal left
        // edges the stable sort keeps the part that begins higher up first.
        std::stable_sort(c.components.begin(), c.components.end(),
                         [](const Component& a, const Component& b) { return a.box.left < b.box.left; });
    }
    return true;
}

}  // namespace orvex::pictor::captions
