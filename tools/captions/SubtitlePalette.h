#pragma once
// The luma of the palette entries that spumux's text mode uses: entry 1 is
// the white fill, entry 0 the dark outline (every other entry grey).
#include <array>
#include <cstdint>

namespace orvex::captions_tools {

inline constexpr std::array<std::uint8_t, 16> kSubtitleLuma = {16, 235, 128, 128, 128, 128, 128, 128,
                                                                128, 128, 128, 128, 128, 128, 128, 128};

}  // namespace orvex::captions_tools
