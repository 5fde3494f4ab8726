/*
 * Holds the label of each reference class and maps between class indexes, label codes and text.
 * The table is put together at compile time from a string of single letters followed by the pair
 * codes. Its order is the class numbering, so moving a letter changes the meaning of the indexes
 * used elsewhere.
 */
#include "ClassLabels.h"

#include <array>

namespace orvex::pictor::captions {
namespace {

// Indexed by code - kPairCt, so the order must follow the pair constants: 0x85 gives entry 3,
// "TV".
constexpr std::string_view kPairTexts[] = {"ct", "rt", "ry", "TV", "rw", "fl", "rv", "tw",
                                           "tt", "ty", "ff", "Ex", "EY", "EW", "EV"};

constexpr std::array<std::uint8_t, kClassCount> MakeLabels() {
    std::array<std::uint8_t, kClassCount> labels{};
    constexpr std::string_view text =
        "acemnorsuvwxzacemnorsuvwxz"
        "bdfhikltbdfhiklt"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "112233445566778899"
        "gpqygpqy"
        "!!??"
        " []jj%$";
    std::size_t i = 0;
    for (; i < text.size(); ++i) labels[i] = static_cast<std::uint8_t>(text[i]);
    // The string fills classes 0 to 130 and the 15 pair codes fill 131 to 145, which makes
    // kClassCount.
    for (std::uint8_t code = kPairCt; code <= kPairEV; ++code) labels[i++] = code;
    return labels;
}

constexpr std::array<std::uint8_t, kClassCount> kLabels = MakeLabels();
static_assert(kLabels[0] == 'a' && kLabels[1] == 'c' && kLabels[13] == 'a' && kLabels[26] == 'b' &&
              kLabels[42] == 'A' && kLabels[94] == '1' && kLabels[112] == 'g' && kLabels[120] == '!' &&
              kLabels[124] == ' ' && kLabels[129] == '%' && kLabels[131] == 0x82 && kLabels[145] == 0x90);

}  // namespace

std::uint8_t ClassLabel(int cls) { return cls >= 0 && cls < kClassCount ? kLabels[static_cast<std::size_t>(cls)] : 0; }

// A doubled class gives both indexes, in rising order: 'a' gives 0 and 13. An unknown code gives
// an empty list.
std::vector<int> ClassesOf(std::uint8_t code) {
    std::vector<int> classes;
    for (int i = 0; i < kClassCount; ++i)
        if (kLabels[static_cast<std::size_t>(i)] == code) classes.push_back(i);
    return classes;
}

bool IsPairCode(std::uint8_t code) { return code >= kPairCt && code <= kPairEV; }

std::string_view LabelText(std::uint8_t code) {
    if (IsPairCode(code)) return kPairTexts[code - kPairCt];
    // The table is static so that the returned view stays valid after the call. The view is one
    // character long and has no NUL after it.
    static const std::array<char, 256> singles = [] {
        std::array<char, 256> s{};
        for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
        return s;
    }();
    return {&singles[code], 1};
}

}  // namespace orvex::pictor::captions
