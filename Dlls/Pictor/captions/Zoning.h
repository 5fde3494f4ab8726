#pragma once
// The 25 zone features of a box of a binary image: the box resampled to
// 25 x 25 by nearest neighbour, cut into 5 x 5 zones of 5 x 5 pixels, each
// feature the zone's ink share in tenths (0 to 10).
#include "Glyphs.h"

namespace orvex::pictor::captions {

inline constexpr int kNormalSize = 25;
inline constexpr int kZoneSize = 5;

// `box` must lie inside the image and be at least one pixel each way.
Features ZoneFeatures(const BinaryImage& image, const Box& box);
// The rows from the first to the last with ink in the box's columns, the
// columns likewise; an empty box when it holds no ink.
Box InkBounds(const BinaryImage& image, const Box& box);

}  // namespace orvex::pictor::captions
