// The block decoders built for AVX2 processors (VEX encoding, BMI2 shifts,
// 256-bit row sums): the same source and the same sums, so the same values.
#define PICTOR_SIMD_FLAVOUR avx2
#include "BlockDecoding.h"
#include "Avx2RowSums.h"

namespace pictor {

const BlockDecoders& Avx2BlockDecoders() {
    static constexpr BlockDecoders kAvx2 = block_decoding::MakeBlockDecoders<orvex::pictor::idct::Avx2RowSums>();
    return kAvx2;
}

}  // namespace pictor
