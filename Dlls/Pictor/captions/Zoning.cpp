/*
 * Describes a character by how much ink falls into each zone of a square grid, after stretching
 * its box to a fixed size, and finds the tight box around ink. Width and height are stretched
 * separately, so the features do not show a character's proportions.
 */
#include "Zoning.h"

#include <algorithm>
#include <cmath>

namespace orvex::pictor::captions {
namespace {

// Source index of normalised index i for a box `size` long.
int SourceIndex(int i, int size) {
    const double scale = static_cast<double>(kNormalSize) / size;
    // Rounding can reach one past the end: for a box of 10 stretched to 20, index 19 gives 9.5,
    // rounds to 10 and is held at 9. `size` must be at least 1.
    return std::min(size - 1, static_cast<int>(std::lround(i / scale)));
}

}  // namespace

Features ZoneFeatures(const BinaryImage& image, const Box& box) {
    Features features{};
    for (int y = 0; y < kNormalSize; ++y) {
        const int sy = box.top + SourceIndex(y, box.height);
        for (int x = 0; x < kNormalSize; ++x) {
            const int sx = box.left + SourceIndex(x, box.width);
            if (image.At(sx, sy)) features[static_cast<std::size_t>((y / kZoneSize) * kZoneSize + x / kZoneSize)] += 1;
        }
    }
    // A zone full of ink gives 10, a half-filled one 5.
    for (float& f : features) f = f / (kZoneSize * kZoneSize) * 10.0f;
    return features;
}

Box InkBounds(const BinaryImage& image, const Box& box) {
    int top = box.Bottom() + 1, bottom = box.top - 1, left = box.Right() + 1, right = box.left - 1;
    for (int y = box.top; y <= box.Bottom(); ++y)
        for (int x = box.left; x <= box.Right(); ++x)
            if (image.At(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The bounds start inside out and stay so without ink; the empty box returned must not go to
    // ZoneFeatures.
    if (bottom < top) return {box.left, box.top, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace orvex::pictor::captions
