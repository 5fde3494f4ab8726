// Group 0: the portable packers, the reference every other twin is proven
// against. The averaging is a template parameter so that the same code also
// serves as the reference for the byte-average groups.
#include "PackLoops.h"

namespace orvex::pictor::pack {
namespace {

// (a >> 1) + (b >> 1): each half truncated on its own, so 1 and 1 give 0
// and 255 and 255 give 254.
struct TruncatingHalves {
    static std::uint8_t avg(std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((a >> 1) + (b >> 1));
    }
};

// (a + b + 1) >> 1, the byte average of integer SSE.
struct RoundingAverage {
    static std::uint8_t avg(std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>((a + b + 1) >> 1);
    }
};

template <bool Add>
inline std::uint8_t offset_byte(std::uint8_t v, std::uint8_t offset) {
    if constexpr (Add) {
        const int sum = v + offset;
        return static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
    } else {
        return static_cast<std::uint8_t>(v > offset ? v - offset : 0);
    }
}

template <class Average>
struct PortableRow {
    struct Offsets {
        std::uint8_t luma, cb, cr;
    };
    static Offsets prepare(const PictureOffsets& o) { return {o.luma_offset(), o.cb_offset(), o.cr_offset()}; }

    template <bool Uyvy, int Signs, bool AvgLuma, bool AvgChroma>
    static void row(std::uint8_t* dst, const std::uint8_t* lumaA, const std::uint8_t* lumaB,
                    const std::uint8_t* chromaA, const std::uint8_t* chromaB, std::uint32_t width,
                    const Offsets& o) {
        constexpr bool lumaAdd = Signs & 4, cbAdd = Signs & 2, crAdd = Signs & 1;
        constexpr int lumaAt = Uyvy ? 1 : 0, chromaAt = Uyvy ? 0 : 1;
        const auto luma = [&](std::uint32_t i) {
            const std::uint8_t y = AvgLuma ? Average::avg(lumaA[i], lumaB[i]) : lumaA[i];
            return offset_byte<lumaAdd>(y, o.luma);
        };
        const auto chroma = [&](std::uint32_t i) {
            return AvgChroma ? Average::avg(chromaA[i], chromaB[i]) : chromaA[i];
        };
        // One Cb, Cr pair (two pixels) a step.
        for (std::uint32_t i = 0; i < width; i += 2, dst += 4) {
            dst[lumaAt] = luma(i);
            dst[chromaAt] = offset_byte<cbAdd>(chroma(i), o.cb);
            dst[2 + lumaAt] = luma(i + 1);
            dst[2 + chromaAt] = offset_byte<crAdd>(chroma(i + 1), o.cr);
        }
    }
};

}  // namespace

const PackFamilies& PortableTruncatingPackers() {
    static const PackFamilies families = FamilyBuilder<PortableRow<TruncatingHalves>>::build();
    return families;
}

const PackFamilies& PortableRoundingPackers() {
    static const PackFamilies families = FamilyBuilder<PortableRow<RoundingAverage>>::build();
    return families;
}

}  // namespace orvex::pictor::pack
