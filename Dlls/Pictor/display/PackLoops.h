#pragma once
#include <cstring>

#include "PackTwins.h"

// The row walks of the overlay packers, written once as templates over a row
// packer P and instantiated per twin. P supplies:
//   struct Offsets; static Offsets prepare(const PictureOffsets&)
//   template <bool Uyvy, int Signs, bool AvgLuma, bool AvgChroma>
//   static void row(uint8_t* dst, const uint8_t* lumaA, const uint8_t* lumaB,
//                   const uint8_t* chromaA, const uint8_t* chromaB,
//                   uint32_t width, const Offsets&)
//       one output row of 2 x width bytes from luma (avg(lumaA, lumaB) when
//       AvgLuma, else lumaA) and chroma likewise, offsets applied after the
//       averages; the B pointers are not read without averaging.
// Which rows are read and written is decided here only, so no twin can
// differ from another in the bytes it touches.
namespace orvex::pictor::pack {

template <class P, bool Uyvy, int Signs, bool LineDrop>
void weave(std::uint8_t* dst, const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t width,
           std::uint32_t rows, std::int32_t dstSkip, std::int32_t srcSkip, const PackContext& context) {
    const auto offsets = P::prepare(context.offsets);
    const std::ptrdiff_t srcRow = static_cast<std::ptrdiff_t>(width) + srcSkip;
    const std::ptrdiff_t dstRow = 2 * static_cast<std::ptrdiff_t>(width) + dstSkip;
    for (std::uint32_t k = 0; k < rows; ++k) {
        if (!LineDrop || context.lineKeep[k] != 0) {
            P::template row<Uyvy, Signs, false, false>(dst, luma, nullptr, chroma, nullptr, width, offsets);
            dst += dstRow;
        }
        // The chroma row serves two luma rows.
        luma += srcRow;
        if (k & 1) chroma += srcRow;
    }
}

template <class P, bool Uyvy, int Signs, bool LineDrop>
void interpolate(std::uint8_t* dst, const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t width,
                 std::uint32_t rows, std::int32_t dstSkip, std::int32_t srcSkip, std::int32_t dupOffset,
                 const PackContext& context) {
    if (rows < 2) return;
    const auto offsets = P::prepare(context.offsets);
    const std::ptrdiff_t srcRow = static_cast<std::ptrdiff_t>(width) + srcSkip;
    const std::ptrdiff_t dstRow = 2 * static_cast<std::ptrdiff_t>(width) + dstSkip;
    const std::uint32_t* keep = context.lineKeep;
    std::uint32_t k = 0;
    // Every pair but the last: row k = avg(k, k + 1), row k + 1 = avg(k + 1,
    // k + 2), both with the average of chroma rows k / 2 and k / 2 + 1.
    for (std::uint32_t remaining = rows; remaining > 2; remaining -= 2, k += 2) {
        const std::uint8_t* chromaNext = chroma + srcRow;
        if (!LineDrop || keep[k] != 0) {
            P::template row<Uyvy, Signs, true, true>(dst, luma, luma + srcRow, chroma, chromaNext, width, offsets);
            dst += dstRow;
        }
        if (!LineDrop || keep[k + 1] != 0) {
            P::template row<Uyvy, Signs, true, true>(dst, luma + srcRow, luma + 2 * srcRow, chroma, chromaNext,
                                                     width, offsets);
            dst += dstRow;
        }
        luma += 2 * srcRow;
        chroma = chromaNext;
    }
    // The last pair has no row below it: one line from the pair's luma
    // average and the last chroma row as it stands, shown twice.
    const std::size_t lineBytes = 2 * static_cast<std::size_t>(width);
    const bool first = !LineDrop || keep[k] != 0;
    const bool second = !LineDrop || keep[k + 1] != 0;
    if (first) {
        P::template row<Uyvy, Signs, true, false>(dst, luma, luma + srcRow, chroma, nullptr, width, offsets);
        if (second) std::memcpy(dst + dupOffset, dst, lineBytes);
    } else if (second) {
        P::template row<Uyvy, Signs, true, false>(dst + dupOffset, luma, luma + srcRow, chroma, nullptr, width,
                                                  offsets);
    }
}

// All 64 members of the four families of one twin, in table order within
// each family: (UYVY ? 8 : 0) + sign pattern.
template <class P>
struct FamilyBuilder {
    template <int I>
    static void fill(PackFamilies& f) {
        if constexpr (I < 16) {
            constexpr bool uyvy = I >= 8;
            constexpr int signs = I & 7;
            f.weave[I] = &weave<P, uyvy, signs, false>;
            f.weaveLineDrop[I] = &weave<P, uyvy, signs, true>;
            f.interp[I] = &interpolate<P, uyvy, signs, false>;
            f.interpLineDrop[I] = &interpolate<P, uyvy, signs, true>;
            fill<I + 1>(f);
        }
    }
    static PackFamilies build() {
        PackFamilies f{};
        fill<0>(f);
        return f;
    }
};

}  // namespace orvex::pictor::pack
