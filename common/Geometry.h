#pragma once
#include <cstdint>

namespace orvex {

// A rectangle in pixels, right and bottom exclusive (as the engines' RECT).
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    constexpr std::int32_t width() const { return right - left; }
    constexpr std::int32_t height() const { return bottom - top; }
};

}  // namespace orvex
