#pragma once
// The inner loop of a subtitle blend: a run of output pixel pairs whose two
// picture pixels both lie in the entry's area, unscaled. Each pair mixes its
// luma by each pixel's weight and its chroma (from the even pixel's colour)
// by the even pixel's weight; a pixel of weight 0 leaves the surface as it
// is. Every processor group's routine writes the same bytes.
#include <cstdint>

#include "Kernels.h"

namespace orvex::pictor {

// out: the first pair's first byte; luma, chroma: the picture at the first
// pair's even pixel (chroma interleaved Cb, Cr); contrast, colour: the
// entry's row at the same pixel (weights 0-16; Y | Cb << 8 | Cr << 16).
using BlendRowFn = void (*)(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma,
                            const std::uint8_t* contrast, const std::uint32_t* colour, std::uint32_t pairs,
                            bool uyvy);

void BlendRowPortable(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma,
                      const std::uint8_t* contrast, const std::uint32_t* colour, std::uint32_t pairs, bool uyvy);

// The routine of a processor group (group 0 portable, the others SSE2).
BlendRowFn BlendRowOfGroup(ProcessorGroup group);
// This processor's routine, chosen once.
BlendRowFn BlendRow();

}  // namespace orvex::pictor
