#pragma once
// The reference classes: 146 labels in table order, the groups that the
// candidate lists name, and the two-letter text of the touching pairs.
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvex::pictor::captions {

inline constexpr int kClassCount = 146;
inline constexpr int kReferenceCount = 2 * kClassCount;  // two reference sets

// Label of class i.
std::uint8_t ClassLabel(int cls);
// Every class whose label is `code` (both groups of a doubled class).
std::vector<int> ClassesOf(std::uint8_t code);
// The text a label stands for: one letter, or two for a pair code.
std::string_view LabelText(std::uint8_t code);
bool IsPairCode(std::uint8_t code);

// Pair codes (touching letters).
inline constexpr std::uint8_t kPairCt = 0x82, kPairRt = 0x83, kPairRy = 0x84, kPairTV = 0x85, kPairRw = 0x86,
                              kPairFl = 0x87, kPairRv = 0x88, kPairTw = 0x89, kPairTt = 0x8A, kPairTy = 0x8B,
                              kPairFf = 0x8C, kPairEx = 0x8D, kPairEY = 0x8E, kPairEW = 0x8F, kPairEV = 0x90;

}  // namespace orvex::pictor::captions
