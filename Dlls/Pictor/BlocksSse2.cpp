// The block decoders of the SSE2 groups: the row sums accumulate by vector
// multiply-adds.
#include "BlockDecoding.h"
#include "Sse2RowSums.h"

namespace pictor {

const BlockDecoders& Sse2BlockDecoders() {
    static constexpr BlockDecoders kSse2 = block_decoding::MakeBlockDecoders<orvex::pictor::idct::Sse2RowSums>();
    return kSse2;
}

}  // namespace pictor
