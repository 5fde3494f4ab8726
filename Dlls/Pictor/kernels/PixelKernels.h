#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Kernels.h"

// The prediction and reconstruction kernels, written once as templates over
// a row type V and instantiated per processor group. V supplies the 16-byte
// row operations:
//   Row load(const uint8_t*), void store(uint8_t*, Row)
//   Row avg(Row a, Row b)                      (a + b + 1) >> 1 per byte
//   Row avg4(Row a, Row b, Row c, Row d)       (a + b + c + d + 2) >> 2 per byte
//   Row add_residual(Row p, int16_t* left, int16_t* right)
//       bytes 0-7: clamp(p + left[0..7]), bytes 8-15: clamp(p + right[0..7]);
//       the 16 values read are set to 0
//   Row add_residual_pairs(Row p, int16_t* cb, int16_t* cr)
//       byte 2j: clamp(p + cb[j]), byte 2j+1: clamp(p + cr[j]); values zeroed
//   Row intra(int16_t* left, int16_t* right), Row intra_pairs(cb, cr)
//       the same with 128 in place of the prediction
// Loops and addressing live here only, so no twin can differ in which bytes
// it touches.
namespace orvex::pictor::pixels {

// Prediction of one 16-byte row at half-sample bits (X, Y); H is the
// horizontal neighbour distance (1 luma, 2 chroma). Reads s[0 .. 15 + X*H]
// and, for Y, the same bytes at s + below.
template <class V, int H, int X, int Y>
inline typename V::Row predict_row(const std::uint8_t* s, std::ptrdiff_t below) {
    if constexpr (X == 0 && Y == 0) {
        return V::load(s);
    } else if constexpr (X == 1 && Y == 0) {
        return V::avg(V::load(s), V::load(s + H));
    } else if constexpr (X == 0 && Y == 1) {
        return V::avg(V::load(s), V::load(s + below));
    } else {
        return V::avg4(V::load(s), V::load(s + H), V::load(s + below), V::load(s + below + H));
    }
}

template <class V, int H, int X, int Y, bool Avg>
void predict_one(std::uint8_t* dst, const std::uint8_t* src, int rows, std::ptrdiff_t below,
                 std::ptrdiff_t stride) {
    for (; rows > 0; --rows, dst += stride, src += stride) {
        auto p = predict_row<V, H, X, Y>(src, below);
        if constexpr (Avg) p = V::avg(V::load(dst), p);
        V::store(dst, p);
    }
}

template <class V, int H, int XA, int YA, int XB, int YB>
void predict_two(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, int rows,
                 std::ptrdiff_t stride) {
    for (; rows > 0; --rows, dst += stride, a += stride, b += stride) {
        V::store(dst, V::avg(predict_row<V, H, XA, YA>(a, stride), predict_row<V, H, XB, YB>(b, stride)));
    }
}

// Residual row step of a luma kernel in values: frame DCT rows lie 16 values
// apart (the two calls of a macroblock interleave), field DCT rows 8.
constexpr std::ptrdiff_t luma_residual_step(int dct) { return dct ? 8 : 16; }
inline constexpr std::ptrdiff_t kRightHalf = 128;  // right luma blocks, in values
inline constexpr std::ptrdiff_t kCrBlock = 64;     // Cr block after Cb, in values

template <class V, int X, int Y, int Dct>
void ReconFwdLuma(std::uint8_t* dst, const std::uint8_t* src, std::int16_t* residual,
                    std::ptrdiff_t below, std::ptrdiff_t stride) {
    constexpr std::ptrdiff_t step = luma_residual_step(Dct);
    for (int r = 0; r < 8; ++r, dst += stride, src += stride, residual += step) {
        V::store(dst, V::add_residual(predict_row<V, 1, X, Y>(src, below), residual, residual + kRightHalf));
    }
}

template <class V, int X, int Y>
void ReconFwdChroma(std::uint8_t* dst, const std::uint8_t* src, std::int16_t* residual,
                      std::ptrdiff_t below, std::ptrdiff_t stride) {
    for (int r = 0; r < 4; ++r, dst += stride, src += stride, residual += 16) {
        V::store(dst, V::add_residual_pairs(predict_row<V, 2, X, Y>(src, below), residual, residual + kCrBlock));
    }
}

template <class V, int X, int Y>
void PredictFwd(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t below, std::ptrdiff_t stride) {
    predict_one<V, 2, X, Y, false>(dst, src, 4, below, stride);
}

template <class V, int XA, int YA, int XB, int YB>
void PredictBidir(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t below,
                   std::ptrdiff_t stride) {
    for (int r = 0; r < 4; ++r, dst += stride, a += stride, b += stride) {
        V::store(dst, V::avg(predict_row<V, 2, XA, YA>(a, below), predict_row<V, 2, XB, YB>(b, below)));
    }
}

template <class V, int FX, int FY, int BX, int BY, int Dct>
void ReconBidirLuma(std::uint8_t* dst, const std::uint8_t* forward, const std::uint8_t* backward,
                      std::int16_t* residual, std::ptrdiff_t below, std::ptrdiff_t rowStep) {
    constexpr std::ptrdiff_t step = luma_residual_step(Dct);
    for (int r = 0; r < 8; ++r, dst += rowStep, forward += rowStep, backward += rowStep, residual += step) {
        auto p = V::avg(predict_row<V, 1, FX, FY>(forward, below), predict_row<V, 1, BX, BY>(backward, below));
        V::store(dst, V::add_residual(p, residual, residual + kRightHalf));
    }
}

template <class V, int FX, int FY, int BX, int BY>
void ReconBidirChroma(std::uint8_t* dst, const std::uint8_t* forward, const std::uint8_t* backward,
                        std::int16_t* residual, std::ptrdiff_t below, std::ptrdiff_t rowStep) {
    for (int r = 0; r < 4; ++r, dst += rowStep, forward += rowStep, backward += rowStep, residual += 16) {
        auto p = V::avg(predict_row<V, 2, FX, FY>(forward, below), predict_row<V, 2, BX, BY>(backward, below));
        V::store(dst, V::add_residual_pairs(p, residual, residual + kCrBlock));
    }
}

// Block store (Add = false: value + 128, the intra store) or block add
// (Add = true: destination + value, the residual of a prediction already in
// place), both clamped to 0..255, values read set to 0.
template <class V, bool Add>
inline typename V::Row block_row(std::uint8_t* dst, std::int16_t* left, std::int16_t* right) {
    if constexpr (Add) return V::add_residual(V::load(dst), left, right);
    else return V::intra(left, right);
}
template <class V, bool Add>
inline typename V::Row block_row_pairs(std::uint8_t* dst, std::int16_t* cb, std::int16_t* cr) {
    if constexpr (Add) return V::add_residual_pairs(V::load(dst), cb, cr);
    else return V::intra_pairs(cb, cr);
}

// 16 luma rows in frame-DCT order: the upper blocks' rows 0-7, then the
// lower blocks' rows 0-7 (64 values on).
template <class V, bool Add>
void block_luma(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    for (int r = 0; r < 16; ++r, dst += stride) V::store(dst, block_row<V, Add>(dst, c + r * 8, c + kRightHalf + r * 8));
}

// 16 luma rows in field-DCT order: row 2i from the upper blocks' row i, row
// 2i + 1 from the lower blocks' row i.
template <class V, bool Add>
void block_luma_field(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    for (int i = 0; i < 8; ++i) {
        std::uint8_t* even = dst + 2 * i * stride;
        std::uint8_t* odd = even + stride;
        V::store(even, block_row<V, Add>(even, c + i * 8, c + kRightHalf + i * 8));
        V::store(odd, block_row<V, Add>(odd, c + 64 + i * 8, c + kRightHalf + 64 + i * 8));
    }
}

// 8 rows of 8 CbCr pairs from the Cb block and the Cr block 64 values on.
template <class V, bool Add>
void block_chroma(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride) V::store(dst, block_row_pairs<V, Add>(dst, c + r * 8, c + kCrBlock + r * 8));
}

// One processor group's kernels, slot order as in the routine tables.
struct GroupKernels {
    std::array<McPredictOneFn, 16> predictOne;    // x*8 + y*4 + avg*2 + chroma
    std::array<McPredictTwoFn, 32> predictTwo;    // xA*16 + yA*8 + xB*4 + yB*2 + chroma
    std::array<ReconBidirFn, 32> reconBidirLuma;  // fx*16 + fy*8 + bx*4 + by*2 + dct
    std::array<ReconBidirFn, 16> reconBidirChroma;  // fx*8 + fy*4 + bx*2 + by
    std::array<ReconFwdFn, 8> reconFwdLuma;       // x*4 + y*2 + dct
    std::array<ReconFwdFn, 4> reconFwdChroma;     // x*2 + y
    std::array<PredictFwdFn, 4> predictFwd;       // x*2 + y
    std::array<PredictBidirFn, 16> predictBidir;  // fx*8 + fy*4 + bx*2 + by
    std::array<StoreIntraFn, 2> storeIntraLuma;   // dct
    StoreIntraFn storeIntraChroma;
    std::array<StoreIntraFn, 2> addBlockLuma;     // dct
    StoreIntraFn addBlockChroma;
};

constexpr int bit(std::size_t index, int position) { return static_cast<int>((index >> position) & 1); }

// Every slot is built from its own index by the same decomposition the
// callers use, so no twin can place a routine in another slot.
template <class V, std::size_t... I>
constexpr std::array<McPredictOneFn, sizeof...(I)> predict_one_slots(std::index_sequence<I...>) {
    return {&predict_one<V, 1 + bit(I, 0), bit(I, 3), bit(I, 2), bit(I, 1) == 1>...};
}
template <class V, std::size_t... I>
constexpr std::array<McPredictTwoFn, sizeof...(I)> predict_two_slots(std::index_sequence<I...>) {
    return {&predict_two<V, 1 + bit(I, 0), bit(I, 4), bit(I, 3), bit(I, 2), bit(I, 1)>...};
}
template <class V, std::size_t... I>
constexpr std::array<ReconBidirFn, sizeof...(I)> recon_bidir_luma_slots(std::index_sequence<I...>) {
    return {&ReconBidirLuma<V, bit(I, 4), bit(I, 3), bit(I, 2), bit(I, 1), bit(I, 0)>...};
}
template <class V, std::size_t... I>
constexpr std::array<ReconBidirFn, sizeof...(I)> recon_bidir_chroma_slots(std::index_sequence<I...>) {
    return {&ReconBidirChroma<V, bit(I, 3), bit(I, 2), bit(I, 1), bit(I, 0)>...};
}
template <class V, std::size_t... I>
constexpr std::array<ReconFwdFn, sizeof...(I)> recon_fwd_luma_slots(std::index_sequence<I...>) {
    return {&ReconFwdLuma<V, bit(I, 2), bit(I, 1), bit(I, 0)>...};
}
template <class V, std::size_t... I>
constexpr std::array<ReconFwdFn, sizeof...(I)> recon_fwd_chroma_slots(std::index_sequence<I...>) {
    return {&ReconFwdChroma<V, bit(I, 1), bit(I, 0)>...};
}
template <class V, std::size_t... I>
constexpr std::array<PredictFwdFn, sizeof...(I)> predict_fwd_slots(std::index_sequence<I...>) {
    return {&PredictFwd<V, bit(I, 1), bit(I, 0)>...};
}
template <class V, std::size_t... I>
constexpr std::array<PredictBidirFn, sizeof...(I)> predict_bidir_slots(std::index_sequence<I...>) {
    return {&PredictBidir<V, bit(I, 3), bit(I, 2), bit(I, 1), bit(I, 0)>...};
}

template <class V>
constexpr GroupKernels make_group_kernels() {
    using std::make_index_sequence;
    return GroupKernels{
        predict_one_slots<V>(make_index_sequence<16>{}),
        predict_two_slots<V>(make_index_sequence<32>{}),
        recon_bidir_luma_slots<V>(make_index_sequence<32>{}),
        recon_bidir_chroma_slots<V>(make_index_sequence<16>{}),
        recon_fwd_luma_slots<V>(make_index_sequence<8>{}),
        recon_fwd_chroma_slots<V>(make_index_sequence<4>{}),
        predict_fwd_slots<V>(make_index_sequence<4>{}),
        predict_bidir_slots<V>(make_index_sequence<16>{}),
        {&block_luma<V, false>, &block_luma_field<V, false>},
        &block_chroma<V, false>,
        {&block_luma<V, true>, &block_luma_field<V, true>},
        &block_chroma<V, true>,
    };
}

// The kernels of each group (group 3 returns the group 1 set). Portable
// is the reference every twin must match byte for byte.
const GroupKernels& PortableKernels();
const GroupKernels& Sse2Kernels();
const GroupKernels& KernelsOfGroup(ProcessorGroup group);
const IdctForms& PortableIdct();
const IdctForms& Sse2Idct();
// The SSE2 kernels, inverse DCT and block decoders built for AVX2
// processors (VEX encoding, BMI2 shifts); the SSE2 groups use them when
// Avx2TwinsInUse: the process's processor level is AVX2 (ORVEX_CPU_LEVEL 2
// or unset) and the processor has BMI2. Chosen once.
const GroupKernels& Avx2Kernels();
const IdctForms& Avx2Idct();
bool Avx2TwinsInUse();

}  // namespace orvex::pictor::pixels
