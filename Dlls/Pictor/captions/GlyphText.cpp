#include "GlyphText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "GlyphMatch.h"
#include "GlyphTable.h"

namespace orvex::pictor::captions {
namespace {

bool IsDigitLabel(char c) { return c >= '0' && c <= '9'; }
bool IsSmallLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool IsBarLabel(char c) { return c == 'l' || c == 'I' || c == '1'; }
bool IsRingLabel(char c) { return c == 'O' || c == 'o' || c == '0'; }
// Signs that stand inside numbers: 1,750 4.50 8:45 555-0199
bool IsSignInNumber(char c) { return c == ',' || c == '.' || c == ':' || c == '-'; }

}  // namespace

float LineSpacingOffset(std::vector<float> excess) {
    // Most gaps of a line lie inside words: their median tells the line's
    // spacing, when there are enough of them.
    constexpr std::size_t kFewestGaps = 4;
    constexpr float kLargest = 0.15f;
    if (excess.size() < kFewestGaps) return 0;
    std::nth_element(excess.begin(), excess.begin() + static_cast<std::ptrdiff_t>(excess.size() / 2), excess.end());
    return std::clamp(excess[excess.size() / 2], -kLargest, kLargest);
}

void MarkWordGaps(GlyphLine& line) {
    const float body = static_cast<float>(std::max(1, line.body));
    std::vector<float> excess;
    for (std::size_t i = 0; i + 1 < line.glyphs.size(); ++i) {
        const Glyph& left = line.glyphs[i];
        const Glyph& right = line.glyphs[i + 1];
        const float gap = static_cast<float>(right.box.left - left.box.Right() - 1) / body;
        excess.push_back(gap - kGapAfter[static_cast<unsigned char>(left.label) & 127] -
                         kGapBefore[static_cast<unsigned char>(right.label) & 127]);
    }
    const float offset = LineSpacingOffset(excess);
    for (std::size_t i = 0; i < excess.size(); ++i) line.glyphs[i].spaceAfter = excess[i] - offset > kWordGapShare;
    if (!line.glyphs.empty()) line.glyphs.back().spaceAfter = false;
}

void JoinPercentSigns(GlyphLine& line) {
    std::vector<Glyph>& g = line.glyphs;
    // A ring beside the stroke may have matched a small o, a zero or a dot.
    auto upperRing = [](char c) { return c == kPercentUpperRing || c == 'o' || c == 'O' || c == '0'; };
    auto lowerRing = [](char c) { return c == kPercentLowerRing || c == 'o' || c == 'O' || c == '0' || c == '.'; };
    auto joined = [&](std::size_t i) { return !g[i].spaceAfter; };
    auto part = [](char c) { return c >= kPercentUpperRing && c <= kPercentRight; };
    auto stroke = [](char c) { return c == kPercentStroke || c == kPercentLeft || c == kPercentRight; };
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (!part(g[i].label)) continue;
        // The run of parts, and a ring on either side that matched a letter.
        std::size_t first = i, last = i;
        bool hasStroke = stroke(g[i].label);
        while (last + 1 < g.size() && joined(last) && part(g[last + 1].label)) hasStroke |= stroke(g[++last].label);
        if (!hasStroke) continue;
        if (g[first].label != kPercentUpperRing && g[first].label != kPercentLeft && first > 0 && joined(first - 1) &&
            upperRing(g[first - 1].label))
            --first;
        if (g[last].label != kPercentLowerRing && g[last].label != kPercentRight && last + 1 < g.size() && joined(last) &&
            lowerRing(g[last + 1].label))
            ++last;
        Glyph& sign = g[first];
        sign.label = '%';
        sign.spaceAfter = g[last].spaceAfter;
        sign.box = {sign.box.left, sign.box.top, g[last].box.Right() - sign.box.left + 1, sign.box.height};
        g.erase(g.begin() + static_cast<std::ptrdiff_t>(first) + 1, g.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        i = first;
    }
    // A ring left alone reads as what it looks like.
    for (Glyph& k : g)
        if (k.label == kPercentUpperRing || k.label == kPercentLowerRing) k.label = 'o';
        else if (stroke(k.label)) k.label = '/';
}

void ApplyWordRules(GlyphLine& line, bool sentenceGoesOn) {
    std::vector<Glyph>& g = line.glyphs;
    const int n = static_cast<int>(g.size());
    auto label = [&](int i) { return i < 0 || i >= n ? '\0' : g[static_cast<std::size_t>(i)].label; };
    std::vector<int> word(static_cast<std::size_t>(n), 0);
    for (int i = 1; i < n; ++i) word[static_cast<std::size_t>(i)] = word[static_cast<std::size_t>(i - 1)] + (g[static_cast<std::size_t>(i - 1)].spaceAfter ? 1 : 0);
    auto sameWord = [&](int a, int b) {
        return a >= 0 && b >= 0 && a < n && b < n && word[static_cast<std::size_t>(a)] == word[static_cast<std::size_t>(b)];
    };
    // 0, 1, O, o, l and I read as digits or letters by the nearest glyph on
    // either side within the word that is none of them (signs of numbers
    // passed over): a digit, $ or % makes them digits, a letter letters.
    auto ambiguous = [](char c) { return IsBarLabel(c) || IsRingLabel(c); };
    auto decisive = [&](int i, int step) {
        for (int j = i + step; j >= 0 && j < n && (step < 0 ? sameWord(j, i) : sameWord(i, j)); j += step) {
            const char c = label(j);
            if (ambiguous(c) || IsSignInNumber(c)) continue;
            return c;
        }
        return '\0';
    };
    for (int i = 0; i < n; ++i) {
        Glyph& c = g[static_cast<std::size_t>(i)];
        if (!ambiguous(c.label)) continue;
        const char left = decisive(i, -1), right = decisive(i, 1);
        auto digitLike = [](char k) { return IsDigitLabel(k) || k == '$' || k == '%'; };
        auto letter = [](char k) { return std::isalpha(static_cast<unsigned char>(k)) != 0; };
        const bool digits = digitLike(left) || digitLike(right);
        const bool letters = letter(left) || letter(right);
        if (digits && !letters) c.label = IsBarLabel(c.label) ? '1' : '0';
        else if (letters && !digits && c.label == '0') c.label = MatchGlyph(c.features, "Oo").label;
        else if (letters && !digits && c.label == '1') c.label = MatchGlyph(c.features, "lI").label;
    }
    // Bars among letters. After a small letter, or before one inside a
    // word, a bar is l; two or more after a capital to the word's end are
    // l (All, Ill). A bar opening a word is the pronoun I when the word is
    // the bar alone or goes on with an apostrophe, and the capital I at the
    // start of a sentence; before small letters elsewhere it is l.
    auto isBar = [&](int i) { return label(i) == 'I' || label(i) == 'l'; };
    auto lowerAt = [&](int i) { return IsSmallLetter(label(i)) && label(i) != 'l'; };
    for (int i = 0; i < n; ++i) {
        if (!isBar(i)) continue;
        Glyph& c = g[static_cast<std::size_t>(i)];
        const bool start = !sameWord(i - 1, i);
        const bool end = !sameWord(i, i + 1);
        if (start) {
            const char before = label(i - 1);
            const bool sentenceStart = (i == 0 && !sentenceGoesOn) || before == '.' || before == '!' || before == '?' || before == '"' ||
                                       before == '\'' || before == '-' || before == ':';
            if (end || label(i + 1) == '\'') c.label = 'I';
            else if (lowerAt(i + 1) || isBar(i + 1)) c.label = sentenceStart ? 'I' : 'l';
            continue;
        }
        // After a small letter (or an l after one), or an apostrophe (I'll).
        const bool afterLower = lowerAt(i - 1) || label(i - 1) == '\'' ||
                                (label(i - 1) == 'l' && i >= 2 && sameWord(i - 2, i - 1) && !IsCapital(label(i - 2)));
        if (afterLower || (!end && lowerAt(i + 1))) {
            c.label = 'l';
            continue;
        }
        // Between capitals, or after one at the word's end: I (PIN, XI).
        if (IsCapital(label(i - 1)) && !isBar(i - 1) && (end || (IsCapital(label(i + 1)) && !isBar(i + 1)))) {
            c.label = 'I';
            continue;
        }
        // Bars from here to the end of the word after one capital.
        int j = i;
        while (!(!sameWord(j, j + 1)) && isBar(j + 1)) ++j;
        const bool toEnd = !sameWord(j, j + 1);
        if (IsCapital(label(i - 1)) && !isBar(i - 1) && toEnd && j > i) {
            for (int k = i; k <= j; ++k) g[static_cast<std::size_t>(k)].label = 'l';
            i = j;
        } else if (isBar(i - 1) && label(i - 1) == 'l') {
            c.label = 'l';
        }
    }
    // An apostrophe inside a word (that's, I'll) stands without spaces; an
    // opening double quote has none after it.
    auto letterAt = [&](int i) { return std::isalpha(static_cast<unsigned char>(label(i))) != 0; };
    for (int i = 1; i + 1 < n; ++i) {
        if (label(i) != '\'') continue;
        Glyph& before = g[static_cast<std::size_t>(i - 1)];
        if (label(i - 1) == '\'') {
            const bool opening = i == 1 || g[static_cast<std::size_t>(i - 2)].spaceAfter;
            if (opening && !before.spaceAfter && letterAt(i + 1)) g[static_cast<std::size_t>(i)].spaceAfter = false;
        } else if (letterAt(i - 1) && !g[static_cast<std::size_t>(i)].spaceAfter && letterAt(i + 1)) {
            before.spaceAfter = false;
        }
    }
    // A comma reaches below the baseline; a full stop sits on it.
    for (Glyph& c : g) {
        if (c.label != '.' && c.label != ',') continue;
        const int below = c.box.Bottom() - line.base;
        c.label = below >= 2 || (below >= 1 && c.box.height > c.box.width) ? ',' : '.';
    }
}

std::string GlyphLineText(const GlyphLine& line) {
    std::string out;
    const std::size_t n = line.glyphs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Glyph& c = line.glyphs[i];
        if (c.label == 0) continue;
        if (c.label == '\'' && !c.spaceAfter && i + 1 < n && line.glyphs[i + 1].label == '\'') {
            out += '"';
            ++i;
        } else {
            out += c.label;
        }
        if (line.glyphs[i].spaceAfter) out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > static_cast<std::size_t>(kLineTextBytes - 2)) out.resize(static_cast<std::size_t>(kLineTextBytes - 2));
    out += '\n';
    return out;
}

}  // namespace orvex::pictor::captions
