#include "ContextRules.h"

#include <algorithm>
#include <cstring>

namespace orvex::pictor::captions {
namespace {

constexpr float kDigitScore = 2.5f;

bool IsLower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
// Codes from 0x82 up count as letters but as neither lower nor upper case, so rules that ask for a
// case pass them by.
bool IsLetter(std::uint8_t c) { return IsLower(c) || IsUpper(c) || c >= 0x82; }
bool IsSeparator(std::uint8_t c) { return c == ',' || c == '-' || c == '.' || c == ':'; }
// Leaves out the hyphen, unlike IsSeparator: the O of "O.5" becomes a nought, that of "O-5" does
// not.
bool IsDigitSeparator(std::uint8_t c) { return c == ',' || c == '.' || c == ':'; }

// Indices are relative to the line. code and digit accept an index outside it and answer 0 or
// false; at, wordStart and wordEnd do not check, so they need an index within the line.
struct LineView {
    std::vector<Character>& all;
    int first;
    int count;
    Character& at(int i) { return all[static_cast<std::size_t>(first + i)]; }
    std::uint8_t code(int i) { return i < 0 || i >= count ? 0 : at(i).label.code; }
    bool digit(int i) { return i >= 0 && i < count && at(i).digit; }
    // Starts a word: first of the line or after a space.
    bool wordStart(int i) { return i == 0 || at(i - 1).spaceAfter; }
    bool wordEnd(int i) { return i == count - 1 || at(i).spaceAfter; }
    // Neighbours count only within the same word, so a digit across a space has no say.
    bool digitNear(int i) { return (!wordStart(i) && digit(i - 1)) || (!wordEnd(i) && digit(i + 1)); }
    bool lowerNear(int i) {
        return (!wordStart(i) && IsLower(code(i - 1))) || (!wordEnd(i) && IsLower(code(i + 1)));
    }
};

void Set(Character& c, char to) { c.label.code = static_cast<std::uint8_t>(to); }

void RunLine(LineView v) {
    for (int i = 0; i < v.count; ++i) {
        Character& c = v.at(i);
        const std::uint8_t code = c.label.code;
        c.capital = IsUpper(code);
        // The test for zero is needed because strchr also finds the terminating null, which would
        // make an empty label a vowel.
        c.vowel = code && std::strchr("AEIOUaeiou", code) != nullptr;
        // A nought gets no flag here, so later tests name '0' on its own. A 5, 6 or 8 scoring
        // kDigitScore or more stays unflagged and may still become a letter in the last pass.
        c.digit = code >= '1' && code <= '9' && c.label.score < kDigitScore;
    }
    // One-stroke letters.
    for (int i = 0; i < v.count; ++i) {
        if (v.code(i) != 'l') continue;
        if (i + 2 < v.count && v.code(i + 1) == 'l' && v.code(i + 2) == 'l' && !v.at(i).spaceAfter &&
            !v.at(i + 1).spaceAfter) {
            Set(v.at(i), 'I');
            Set(v.at(i + 1), 'I');
            Set(v.at(i + 2), 'I');
            i += 2;
            continue;
        }
        if (v.digitNear(i)) {
            Set(v.at(i), '1');
            v.at(i).digit = true;
        } else if (i == 0 || IsSeparator(v.code(i - 1))) {
            Set(v.at(i), 'I');  // the letter rules measure it once more
        }
    }
    // Ones inside a word of small letters, with no other digit beside
    // them, are l; a one standing alone as a word before a word of letters
    // is the pronoun I.
    for (int i = 0; i < v.count; ++i) {
        if (v.code(i) != '1') continue;
        // The whole run of ones is judged by what stands at its two ends, so "a11y" becomes "ally"
        // in one step.
        int end = i;
        while (!v.wordEnd(end) && v.code(end + 1) == '1') ++end;
        const bool lowerBefore = !v.wordStart(i) && IsLower(v.code(i - 1));
        const bool lowerAfter = !v.wordEnd(end) && IsLower(v.code(end + 1));
        const bool digitBefore = !v.wordStart(i) && v.digit(i - 1);
        const bool digitAfter = !v.wordEnd(end) && v.digit(end + 1);
        if ((lowerBefore || lowerAfter) && !digitBefore && !digitAfter) {
            for (int k = i; k <= end; ++k) {
                Set(v.at(k), 'l');
                v.at(k).digit = false;
            }
        } else if (i == end && v.wordStart(i) && v.wordEnd(i) && end + 1 < v.count && IsLetter(v.code(end + 1)) &&
                   (v.wordStart(i) && (i == 0 || !v.digit(i - 1)))) {
            Set(v.at(i), 'I');
            v.at(i).digit = false;
        }
        i = end;
    }
    // Round capitals among digits are noughts.
    for (int i = 0; i < v.count; ++i) {
        const std::uint8_t code = v.code(i);
        if (code != 'D' && code != 'O' && code != 'Q' && code != 'o') continue;
        const bool before = !v.wordStart(i) && (v.digit(i - 1) || (v.code(i - 1) == '0'));
        // A separator after the letter is not enough: the character beyond it must be a digit too,
        // as in "O.5".
        const bool after = !v.wordEnd(i) && (v.digit(i + 1) || IsDigitSeparator(v.code(i + 1)) || v.code(i + 1) == '0');
        if (before || (after && (v.digit(i + 2) || v.code(i + 1) == '0' || v.digit(i + 1)))) {
            Set(v.at(i), '0');
            v.at(i).digit = true;
        }
    }
    // This pass changes codes but no digit flags, so a letter turned into a digit here does not
    // pull its neighbour along.
    for (int i = 0; i < v.count; ++i) {
        Character& c = v.at(i);
        const std::uint8_t code = c.label.code;
        // Looks at the left neighbour only, which may itself have been changed a step earlier.
        const bool betweenLower = !v.wordStart(i) && IsLower(v.code(i - 1));
        if (code == 'S' && v.digitNear(i)) Set(c, '5');
        else if (code == 'I' && v.digitNear(i)) Set(c, '1');
        else if (code == 'B' && v.digitNear(i)) Set(c, '8');
        else if (code == 'O' && betweenLower) Set(c, 'o');
        else if ((code == '5' || code == '6' || code == '8') && !v.digitNear(i) && v.lowerNear(i) && !c.digit)
            Set(c, code == '5' ? 's' : code == '6' ? 'b' : 'B');
        else if (code == 'q' && v.wordStart(i) && v.wordEnd(i)) Set(c, 'g');
    }
}

}  // namespace

void ApplyContextRules(const std::vector<TextLine>& lines, std::vector<Character>& characters) {
    for (const TextLine& line : lines) RunLine({characters, line.firstCharacter, line.characterCount});
}

// The row where most capitals of the line begin, or -1 without capitals.
int CapitalTop(LineView& v) {
    std::vector<int> tops;
    for (int i = 0; i < v.count; ++i) {
        const std::uint8_t code = v.code(i);
        if (IsUpper(code) && code != 'I' && code != 'J' && code != 'Q') tops.push_back(v.at(i).box.top);
    }
    if (tops.empty()) return -1;
    // Takes the median, the later one for an even count, so a few odd tops do not move it: 20, 20,
    // 21 and 35 give 21.
    std::nth_element(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(tops.size() / 2), tops.end());
    return tops[tops.size() / 2];
}

void ApplyLetterRules(const std::vector<TextLine>& lines, std::vector<Character>& characters) {
    for (const TextLine& line : lines) {
        LineView v{characters, line.firstCharacter, line.characterCount};
        // A bar starting a word of small letters that stands taller than
        // the capitals is an l.
        const int capitalTop = CapitalTop(v);
        for (int i = 0; i < v.count; ++i) {
            Character& c = v.at(i);
            if (c.label.code == 'I' && capitalTop >= 0 && v.wordStart(i) && !v.wordEnd(i) && IsLower(v.code(i + 1)) &&
                c.box.top < capitalTop)
                Set(c, 'l');
        }
        for (int i = 0; i < v.count; ++i) {
            Character& c = v.at(i);
            if (c.label.code != 'I') continue;
            // Inside a word a bar is a small l.
            const bool inside = !v.wordStart(i) && v.code(i - 1) != '-' && v.code(i + 1) != '-' &&
                                IsLetter(v.code(i - 1)) && !(IsUpper(v.code(i - 1)) && (v.wordEnd(i) || IsUpper(v.code(i + 1))));
            if (inside) Set(c, 'l');
        }
    }
}

}  // namespace orvex::pictor::captions
