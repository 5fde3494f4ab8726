#pragma once
// The work records of caption recognition: the binary image, its text
// lines, the characters cut from them and the connected parts of a
// character, with the limits that bound them.
#include <array>
#include <cstdint>
#include <vector>

namespace orvex::pictor::captions {

inline constexpr int kMaxLines = 99;
inline constexpr int kMaxCharacters = 999;
inline constexpr int kMaxComponents = 199;
inline constexpr int kMaxLineHeight = 98;
inline constexpr int kMaxCharacterWidth = 198;
inline constexpr int kLineTextBytes = 500;  // per line, its end included
inline constexpr int kFeatureCount = 25;

using Features = std::array<float, kFeatureCount>;

// Ink (1) and background (0), one byte a pixel.
struct BinaryImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> ink;
    bool At(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x] != 0; }
    void Set(int x, int y, bool on) { ink[static_cast<std::size_t>(y) * width + x] = on ? 1 : 0; }
};

// A box of an image: columns left..left+width-1, rows top..top+height-1.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width - 1; }
    int Bottom() const { return top + height - 1; }
};

struct TextLine {
    int top = 0;
    int bottom = 0;  // inclusive
    int upper = 0;   // first row of the lower-case body
    int base = 0;    // last row above the descenders
    bool guidesFound = false;
    int firstCharacter = 0;
    int characterCount = 0;
    int Height() const { return bottom - top + 1; }
};

// The result of one match or one fixed sign.
struct Label {
    std::uint8_t code = 0;  // a character, or a pair code 0x82-0x90
    float score = 0;        // distance x 0.01; 0 for a fixed sign
    bool matched = false;
    bool secondSet = false;
};

struct Component {
    Box box;
    Label label;
};

struct Character {
    int line = 0;
    Box box;  // columns of the cut; rows as zoning settled them
    bool topBelowUpper = false;
    bool bottomAboveBase = false;
    float ratio = 0;
    bool spaceAfter = false;
    Label label;
    bool capital = false;
    bool vowel = false;
    bool digit = false;
    std::vector<Component> components;  // filled only when the character was split
};

}  // namespace orvex::pictor::captions
