// The SSE2 form of the inverse DCT: the same arithmetic as IdctPrimitives.h,
// a row at a time with 32-bit multiply-adds, then all eight columns at once.
#include <emmintrin.h>

#include "IdctPrimitives.h"
#include "PixelKernels.h"
#include "Sse2RowSums.h"

namespace orvex::pictor {
namespace {

using namespace idct;

constexpr IdctForms kSse2Idct = {&IdctIsse, &columns_sse2, &finish_sse2};

}  // namespace

void IdctIsse(std::int16_t* block, unsigned rowMask) { transform_sse2(block, rowMask); }

namespace pixels {
const IdctForms& Sse2Idct() { return kSse2Idct; }
}  // namespace pixels

}  // namespace orvex::pictor
