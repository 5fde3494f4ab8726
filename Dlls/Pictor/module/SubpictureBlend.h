#pragma once
// Blends a decoded subpicture entry, and the button highlight over it, into
// packed 4:2:2 overlay rows (YUY2: Y0 Cb Y1 Cr, UYVY: Cb Y0 Cr Y1). The
// values come from the picture's planes, so a part-transparent subpicture
// mixes with the picture and not with an earlier blend; each output pair
// takes its chroma from its even pixel. Weights are 0-16 (16 = the
// subpicture's colour): out = (picture * (16 - k) + colour * k) >> 4.
#include <array>
#include <cstdint>

#include "SubpictureUnit.h"

namespace orvex::pictor {

// The already packed output rows.
struct BlendSurface {
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    std::uint32_t width = 0;  // output pixels per row
    std::uint32_t rows = 0;   // output rows
    bool uyvy = false;
};

// The picture the rows were packed from: a luma plane and one interleaved
// Cb/Cr plane with a row for every two luma rows, both `width` bytes a row.
struct BlendPicture {
    const std::uint8_t* luma = nullptr;
    const std::uint8_t* chroma = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// How picture columns and rows reach the output.
struct BlendGeometry {
    // Picture columns cut at the left (half of what pan-scan cuts); even.
    std::uint32_t panOffset = 0;
    // One flag per picture row, 0 = the row is not in the output; null: all are.
    const std::uint32_t* lineKeep = nullptr;
    // For each output column the picture column (counted from panOffset),
    // increasing; null: output column c shows column c.
    const std::uint32_t* columns = nullptr;
};

// The button highlight as it is drawn: rectangle in frame coordinates
// (inclusive), the colour index and weight (0-16) of each pixel code.
struct HighlightLook {
    std::int32_t left = 0, top = 0, right = -1, bottom = -1;
    std::array<std::uint8_t, 4> colour{};
    std::array<std::uint8_t, 4> weight{};
};

void BlendSubpicture(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                     const SubpictureEntry& entry);

// Inside the button rectangle (clipped to the entry's area) the highlight's
// colours take the place of the entry's own; where the highlight weight is
// 0 and the entry drew, the picture shows through.
void BlendHighlight(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                    const SubpictureEntry& entry, const HighlightLook& highlight,
                    const std::array<std::uint32_t, 16>& palette);

}  // namespace orvex::pictor
