// Groups 1, 2 and 3: the prediction and reconstruction kernels on SSE2.
// Every x86-64 processor has SSE2, so the byte average (PAVGB) is always
// there; 3DNow! does not exist on this architecture and its group runs these
// routines too.
#include "Sse2Row.h"

namespace orvex::pictor::pixels {
namespace {

constexpr GroupKernels kSse2 = make_group_kernels<Sse2Row>();

}  // namespace

const GroupKernels& Sse2Kernels() { return kSse2; }

}  // namespace orvex::pictor::pixels

namespace orvex::pictor {

// One routine serves every group: none of them averages.
void StoreIntraLuma(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    pixels::block_luma<pixels::Sse2Row, false>(dst, c, stride);
}
void StoreIntraLumaField(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    pixels::block_luma_field<pixels::Sse2Row, false>(dst, c, stride);
}
void StoreIntraChroma(std::uint8_t* dst, std::int16_t* c, std::ptrdiff_t stride) {
    pixels::block_chroma<pixels::Sse2Row, false>(dst, c, stride);
}

}  // namespace orvex::pictor
