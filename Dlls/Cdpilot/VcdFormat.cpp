/*
 * Splits a play item number into kind and zero-based index: 1005 is segment 5, while a number
 * between the ranges, like 700, gives kind 0.
 */
#include "VcdFormat.h"

#include "IVideoCdNavigator.h"

namespace cdpilot {

PlayItem decode_play_item(std::uint16_t number) {
    if (number >= 2 && number <= 99) return {kVcdItemTrack, static_cast<std::uint16_t>(number - 2)};
    if (number >= 100 && number <= 599) return {kVcdItemEntry, static_cast<std::uint16_t>(number - 100)};
    if (number >= 1000 && number <= 2979) return {kVcdItemSegment, static_cast<std::uint16_t>(number - 1000)};
    return {};
}

}  // namespace cdpilot
