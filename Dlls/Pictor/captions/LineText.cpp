/*
 * Turns the labels of one line's characters into text, from left to right. A character cut into
 * several parts is written part by part, unless the parts together form a sign that has its own
 * rule. The specific rules are tested before the general loop, so their order matters. Spaces
 * follow the marks set earlier, and the text is bounded before its line end is added.
 */
#include "LineText.h"

#include "ClassLabels.h"

namespace orvex::pictor::captions {
namespace {

constexpr float kRyAsQ = 2.0f;    // a touching "ry" this far from its reference is a q
constexpr float kFfeScore = 0.5f;

void Append(std::string& out, const Label& label) {
    if (label.code == kPairRy && label.score >= kRyAsQ) {
        out += 'q';
        return;
    }
    out += LabelText(label.code);
}

}  // namespace

std::string LineText(const TextLine& line, const std::vector<Character>& characters) {
    std::string out;
    const int end = line.firstCharacter + line.characterCount;
    for (int i = line.firstCharacter; i < end; ++i) {
        const Character& c = characters[static_cast<std::size_t>(i)];
        if (c.label.code == 0) continue;  // no ink left after the cut
        const auto& parts = c.components;
        if (parts.size() < 2) {
            // Two quotes with no space between them become one double quote; the space marked
            // after the second is kept.
            if (c.label.code == '\'' && i + 1 < end && characters[static_cast<std::size_t>(i + 1)].label.code == '\'' &&
                !c.spaceAfter) {
                out += '"';
                ++i;
                if (characters[static_cast<std::size_t>(i)].spaceAfter) out += ' ';
                continue;
            }
            Append(out, c.label);
        } else if (parts.size() == 3 && c.label.code != '%' && parts[1].label.code == 'Z') {
            Append(out, parts[0].label);
            out += '?';
        } else if (parts.size() == 3 && c.label.code == '%') {
            // A per cent sign set as a fixed sign has score 0 and stays "%"; a match at 0.5 or
            // farther is read as "ffe".
            out += c.label.score >= kFfeScore ? "ffe" : "%";
        } else if (parts.size() == 2 && c.label.code == kPairRw) {
            out += "fi";
        } else {
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const std::uint8_t code = parts[p].label.code;
                // A stem read as z or w with a quote part after it is an i and its dot, so both
                // parts give one letter.
                if ((code == 'z' || code == 'w') && p + 1 < parts.size() && parts[p + 1].label.code == '\'') {
                    out += 'i';
                    ++p;
                    continue;
                }
                Append(out, parts[p].label);
            }
        }
        if (c.spaceAfter) out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Cuts to 498 bytes, so that the line end makes 499 and one byte of the 500 is left over.
    if (out.size() > static_cast<std::size_t>(kLineTextBytes - 2)) out.resize(static_cast<std::size_t>(kLineTextBytes - 2));
    out += '\n';
    return out;
}

}  // namespace orvex::pictor::captions
