#pragma once
#include <array>
#include <cstdint>

// Constant tables of Layer III (ISO/IEC 11172-3, ISO/IEC 13818-3): scale
// factor band layouts and the scale factor bit counts.
namespace layerdec {

// Scale factor band boundaries in lines, long blocks (22 bands, 23 bounds)
// and short blocks (13 bands per window, 14 bounds), per sampling frequency
// index 0-8.
struct BandLayout {
    std::array<std::int16_t, 23> long_start;
    std::array<std::int16_t, 14> short_start;
};

namespace detail {
template <std::size_t N>
constexpr std::array<std::int16_t, N + 1> bounds(const std::array<std::int16_t, N>& widths) {
    std::array<std::int16_t, N + 1> out{};
    for (std::size_t i = 0; i < N; ++i) out[i + 1] = static_cast<std::int16_t>(out[i] + widths[i]);
    return out;
}
using L = std::array<std::int16_t, 22>;
using S = std::array<std::int16_t, 13>;
inline constexpr L kLong441{4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158};
inline constexpr L kLong48{4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192};
inline constexpr L kLong32{4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26};
inline constexpr L kLong2205{6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54};
inline constexpr L kLong24{6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 18, 22, 26, 32, 38, 46, 54, 62, 70, 76, 36};
inline constexpr L kLong8{12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 76, 90, 2, 2, 2, 2, 2};
inline constexpr S kShort441{4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56};
inline constexpr S kShort48{4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66};
inline constexpr S kShort32{4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12};
inline constexpr S kShort2205{4, 4, 4, 6, 6, 8, 10, 14, 18, 26, 32, 42, 18};
inline constexpr S kShort24{4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 32, 44, 12};
inline constexpr S kShort16{4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18};
inline constexpr S kShort8{8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26};
}  // namespace detail

inline constexpr BandLayout kBandLayouts[9] = {
    {detail::bounds(detail::kLong441), detail::bounds(detail::kShort441)},
    {detail::bounds(detail::kLong48), detail::bounds(detail::kShort48)},
    {detail::bounds(detail::kLong32), detail::bounds(detail::kShort32)},
    {detail::bounds(detail::kLong2205), detail::bounds(detail::kShort2205)},
    {detail::bounds(detail::kLong24), detail::bounds(detail::kShort24)},
    {detail::bounds(detail::kLong2205), detail::bounds(detail::kShort16)},
    {detail::bounds(detail::kLong2205), detail::bounds(detail::kShort16)},
    {detail::bounds(detail::kLong2205), detail::bounds(detail::kShort16)},
    {detail::bounds(detail::kLong8), detail::bounds(detail::kShort8)},
};

static_assert([] {
    for (const auto& b : kBandLayouts)
        if (b.long_start[22] != 576 || b.short_start[13] != 192) return false;
    return true;
}());

// MPEG-1 scale factor bit counts by scalefac_compress.
inline constexpr std::uint8_t kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
inline constexpr std::uint8_t kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// Added to long-block scale factors when preflag is set.
inline constexpr std::uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Lower sampling frequencies: scale factor bands per partition, by
// [scalefac_compress class][long, short, mixed][partition]. Short and mixed
// counts other than the mixed block's first (long) partition count band-windows.
inline constexpr std::uint8_t kLsfPartitionBands[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}},
    {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},
    {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

}  // namespace layerdec
