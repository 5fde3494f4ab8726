// The SSE2 block decoders built for AVX2 processors (VEX encoding, BMI2
// shifts): the same source, so the same values.
#define PICTOR_SIMD_FLAVOUR avx2
#include "BlockDecoding.h"
#include "Sse2RowSums.h"

namespace pictor {

const BlockDecoders& Avx2BlockDecoders() {
    static constexpr BlockDecoders kAvx2 = block_decoding::MakeBlockDecoders<orvex::pictor::idct::Sse2RowSums>();
    return kAvx2;
}

}  // namespace pictor
