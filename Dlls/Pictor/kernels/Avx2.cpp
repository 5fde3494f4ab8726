// The SSE2 kernels and inverse DCT built for AVX2 processors (VEX
// encoding, BMI2 shifts): the same source, so the same bytes, chosen for
// the SSE2 groups when the processor level allows (Avx2TwinsInUse).
#define PICTOR_SIMD_FLAVOUR avx2
#include "Sse2Row.h"
#include "Sse2RowSums.h"

namespace orvex::pictor::pixels {
namespace {

constexpr GroupKernels kAvx2 = make_group_kernels<Sse2Row>();
constexpr IdctForms kAvx2Idct = {&idct::transform_sse2, &idct::columns_sse2, &idct::finish_sse2};

}  // namespace

const GroupKernels& Avx2Kernels() { return kAvx2; }
const IdctForms& Avx2Idct() { return kAvx2Idct; }

}  // namespace orvex::pictor::pixels
