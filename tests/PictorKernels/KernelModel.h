#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// A plain model of the prediction rules of ISO/IEC 13818-2 (7.6.4, 7.6.7,
// 7.6.8) written sample by sample, against which every table entry of every
// processor group is checked; and exact-size buffers so that AddressSanitizer
// reports any byte a kernel touches beyond its contract.
namespace orvex::pictor::model {

// One predicted sample at half-sample bits (x, y); h the horizontal
// neighbour distance, below the vertical one.
inline int predict(const std::uint8_t* s, int h, int x, int y, std::ptrdiff_t below) {
    if (!x && !y) return s[0];
    if (x && !y) return (s[0] + s[h] + 1) >> 1;
    if (!x && y) return (s[0] + s[below] + 1) >> 1;
    return (s[0] + s[h] + s[below] + s[below + h] + 2) >> 2;
}
inline int average(int a, int b) { return (a + b + 1) >> 1; }
inline std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Bytes a kernel may read from a source: `rows` rows of 16 bytes `step`
// apart, plus the horizontal neighbour and the row `below`.
inline std::size_t source_extent(int rows, std::ptrdiff_t step, int h, int x, int y, std::ptrdiff_t below) {
    return static_cast<std::size_t>((rows - 1) * step + 16 + x * h + y * below);
}
inline std::size_t dest_extent(int rows, std::ptrdiff_t step) { return static_cast<std::size_t>((rows - 1) * step + 16); }

// Empty when the buffers agree, else where the first byte differs (row and
// byte within the row), so a failing sweep names the sample at fault.
inline std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                                    std::ptrdiff_t stride) {
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "row " + std::to_string(i / stride) + " byte " + std::to_string(i % stride) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    }
    return {};
}

enum class Fill { Random, Extremes, Low };

inline std::vector<std::uint8_t> bytes(std::size_t n, std::mt19937& rng, Fill fill) {
    std::vector<std::uint8_t> v(n);
    std::uniform_int_distribution<int> any(0, 255), pick(0, 3);
    const std::uint8_t extremes[4] = {0, 1, 254, 255};
    for (auto& b : v) {
        switch (fill) {
            case Fill::Random: b = static_cast<std::uint8_t>(any(rng)); break;
            case Fill::Extremes: b = extremes[pick(rng)]; break;
            case Fill::Low: b = static_cast<std::uint8_t>(pick(rng)); break;
        }
    }
    return v;
}

inline constexpr Fill kFills[] = {Fill::Random, Fill::Extremes, Fill::Low};

}  // namespace orvex::pictor::model
