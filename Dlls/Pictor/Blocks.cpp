#include "Blocks.h"

#include "BlockDecoding.h"
#include "PixelKernels.h"

namespace pictor {
namespace {

constexpr BlockDecoders kPortable = block_decoding::MakeBlockDecoders<orvex::pictor::idct::PortableRowSums>();

}  // namespace

const BlockDecoders& BlockDecodersOfGroup(unsigned group) {
    // Group 0 is the portable reference; the others share the SSE2 set,
    // built for AVX2 where the processor level allows.
    if ((group & 3) == 0) return kPortable;
    return orvex::pictor::pixels::Avx2TwinsInUse() ? Avx2BlockDecoders() : Sse2BlockDecoders();
}

bool DecodeDcOnlyBlock(BitWindow& w, BitReader& br, const CoefficientParams& p, int cc, int& dcPred,
                       int16_t out[64]) {
    dcPred += block_decoding::DecodeDcDifferential(w, br, cc);
    alignas(32) int32_t acc[64] = {};
    p.decoders->add(acc, 0, dcPred * 8);
    p.idct->finish(acc, 1, out);
    return true;
}

void InverseDct(const int16_t coefficients[64], int16_t out[64], const orvex::pictor::IdctForms& idct) {
    std::copy_n(coefficients, 64, out);
    idct.transform(out, 0xFF);
}

}  // namespace pictor
