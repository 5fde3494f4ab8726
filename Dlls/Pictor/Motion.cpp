/*
 * Forms one prediction block: the source position is checked against its plane, turned into a byte
 * address and handed to the selected kernel.
 */
#include "Motion.h"

#include <cstddef>

namespace pictor {

bool Predict(const orvex::pictor::KernelSet& kernels, uint8_t* dst, const PlaneRef& ref, int x, int y, int hx, int hy,
             int rows, bool chroma, bool average) {
    // Also rejects a null base, before any address is formed from it.
    if (!SourceInside(ref, x, y, hx, hy, rows, chroma)) return false;
    const int xb = chroma ? 2 * x : x;
    // Lines are ref's own: in a field with lineStep 2 * width, y = 3 lies six frame lines below
    // base.
    const uint8_t* src = ref.base + static_cast<std::ptrdiff_t>(y) * ref.lineStep + xb;
    using Table = orvex::pictor::McPredictorTable;
    kernels.predictors->oneDirection[Table::one_index(kernels.group, hx, hy, average, chroma)](dst, src, rows,
                                                                                           ref.lineStep, ref.lineStep);
    return true;
}

}  // namespace pictor
