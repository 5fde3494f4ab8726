/*
 * Reads from the ink count of each row where the lower-case body of a text line starts and ends: a
 * strong rise in the upper part gives the upper line, a strong fall in the lower part the
 * baseline. The lines are read first, then the body distances may be renewed from the line with
 * the most characters, and last the unread lines are placed by these distances. The distances live
 * in the caller's `global`, so one call can help the next. Character counts must be filled
 * beforehand.
 */
#include "LineGuides.h"

#include <algorithm>
#include <cmath>

namespace orvex::pictor::captions {
namespace {

constexpr int kProfileTop = 40;

// Scales the counts so that the fullest row is 40, which lets one set of thresholds serve lines of
// any width: with a fullest row of 120, a count of 30 becomes 10 and a count of 2 becomes 0.
std::vector<int> RowProfile(const BinaryImage& image, const TextLine& line) {
    std::vector<int> counts(static_cast<std::size_t>(line.Height()), 0);
    int highest = 0;
    for (int y = line.top; y <= line.bottom; ++y) {
        int n = 0;
        for (int x = 0; x < image.width; ++x) n += image.At(x, y);
        counts[static_cast<std::size_t>(y - line.top)] = n;
        highest = std::max(highest, n);
    }
    if (highest > 0)
        for (int& c : counts) c = c * kProfileTop / highest;
    return counts;
}

// Row (relative) of the last body row, or -1.
int Baseline(const std::vector<int>& p) {
    const int h = static_cast<int>(p.size());
    auto at = [&](int r) { return r < 0 || r >= h ? 0 : p[static_cast<std::size_t>(r)]; };
    int best = -1, second = -1;
    // Positive when row r has less ink than the row above it, so the body would end at r - 1. Rows
    // outside the line count as 0, which makes r == h the fall from the last row.
    auto fall = [&](int r) { return at(r - 1) - at(r); };
    for (int r = std::max(1, static_cast<int>(0.75 * h)); r <= h; ++r) {
        if (fall(r) <= at(h - 1) && r != h) continue;
        if (fall(r) <= 0) continue;
        if (best < 0 || fall(r) > fall(best)) {
            second = best;
            best = r;
        } else if (second < 0 || fall(r) > fall(second)) {
            second = r;
        }
    }
    if (best < 0) return -1;
    // Feet of descenders make a fall at the last row; a clear fall above
    // it is the baseline then.
    if (best == h && second >= 0 && fall(second) >= kProfileTop * 3 / 10) return second - 1;
    if (best == h || second < 0) return best - 1;
    // A full row before the largest fall may be a row of serif feet; only a
    // clear second fall is then taken instead.
    const bool clearSecond = fall(second) >= kProfileTop * 3 / 10;
    // With 30 above the largest fall and 20 above the second, 21 >= 20 keeps the largest. With 40
    // above it, the second is taken if it falls by at least 12.
    if (0.7 * at(best - 1) >= at(second - 1)) return at(best - 1) == kProfileTop && clearSecond ? second - 1 : best - 1;
    // Of two falls from similarly full rows, the one leaving less ink below it wins.
    return at(best) <= at(second) ? best - 1 : second - 1;
}

// Row (relative) of the first body row, or -1.
int UpperLine(const std::vector<int>& p) {
    const int h = static_cast<int>(p.size());
    auto at = [&](int r) { return r < 0 || r >= h ? 0 : p[static_cast<std::size_t>(r)]; };
    auto rise = [&](int r) { return at(r) - at(r - 1); };
    int best = -1, second = -1;
    for (int r = 0; r < std::max(1, static_cast<int>(0.4 * h)); ++r) {
        if (rise(r) <= 0) continue;
        if (best < 0 || rise(r) > rise(best)) {
            second = best;
            best = r;
        } else if (second < 0 || rise(r) > rise(second)) {
            second = r;
        }
    }
    if (best < 0) return -1;
    // A smaller rise higher up is taken as the top of the body if it exceeds half the ink of the
    // best row: against 40 it needs at least 21.
    if (second >= 0 && second < best && rise(second) > at(best) / 2) return second;
    return best;
}

}  // namespace

void FindLineGuides(const BinaryImage& image, std::vector<TextLine>& lines, GlobalDistances& global) {
    for (TextLine& line : lines) {
        const std::vector<int> profile = RowProfile(image, line);
        const int base = Baseline(profile);
        const int upper = UpperLine(profile);
        // Found guides have at least one row between them. A guide that is missing falls back to
        // the line's first or last row, so both fields hold a row of the line in any case.
        line.guidesFound = base >= 0 && upper >= 0 && base > upper + 1;
        line.base = line.top + (base >= 0 ? base : line.Height() - 1);
        line.upper = line.top + (upper >= 0 ? upper : 0);
    }
    // The distances follow the line with the most characters seen so far.
    int most = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].guidesFound && (most < 0 || lines[i].characterCount > lines[static_cast<std::size_t>(most)].characterCount))
            most = static_cast<int>(i);
    if (most >= 0 && (!global.known || lines[static_cast<std::size_t>(most)].characterCount > global.mostCharacters)) {
        if (lines.size() > 50) {
            double full = 0, x = 0;
            // The means take in every line, also those standing on fallback rows.
            for (const TextLine& l : lines) {
                full += l.base - l.top;
                x += l.base - l.upper;
            }
            global.fullHeight = static_cast<int>(std::lround(full / static_cast<double>(lines.size())));
            global.xHeight = static_cast<int>(std::lround(x / static_cast<double>(lines.size())));
        } else {
            const TextLine& l = lines[static_cast<std::size_t>(most)];
            global.fullHeight = l.base - l.top;
            global.xHeight = l.base - l.upper;
        }
        global.mostCharacters = lines[static_cast<std::size_t>(most)].characterCount;
        global.known = true;
    }
    if (!global.known || global.fullHeight <= 0) return;
    for (TextLine& line : lines) {
        if (line.guidesFound) continue;
        // Which of the two distances the line's own height is near decides
        // whether it holds tall letters.
        const double spread = static_cast<double>(global.fullHeight - global.xHeight) / global.fullHeight;
        const bool tall = spread < 0.18 || std::abs(line.Height() - global.fullHeight) <= std::abs(line.Height() - global.xHeight);
        if (tall) {
            line.base = std::min(line.bottom, line.top + global.fullHeight);
            line.upper = std::max(line.top, line.base - global.xHeight);
        } else {
            line.upper = line.top;
            line.base = std::min(line.bottom, line.top + global.xHeight);
        }
    }
}

}  // namespace orvex::pictor::captions
