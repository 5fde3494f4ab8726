#include "Motion.h"

#include <cstddef>

namespace pictor {
namespace {

// One routine per half-sample case, neighbour distance and store/average,
// so no test stands inside the pixel loop. The half-sample rules are those
// of ISO/IEC 13818-2: two-sample averages round up, four-sample averages
// are (a + b + c + d + 2) >> 2.
template <int kHx, int kHy, int kH, bool kAvg>
void PredictRows(uint8_t* dst, int dstStep, const uint8_t* src, int srcStep, int rows) {
    for (int r = 0; r < rows; ++r, dst += dstStep, src += srcStep) {
        for (int i = 0; i < 16; ++i) {
            int p;
            if (kHx && kHy) {
                p = (src[i] + src[i + kH] + src[i + srcStep] + src[i + srcStep + kH] + 2) >> 2;
            } else if (kHx) {
                p = (src[i] + src[i + kH] + 1) >> 1;
            } else if (kHy) {
                p = (src[i] + src[i + srcStep] + 1) >> 1;
            } else {
                p = src[i];
            }
            dst[i] = static_cast<uint8_t>(kAvg ? (dst[i] + p + 1) >> 1 : p);
        }
    }
}

using PredictFn = void (*)(uint8_t*, int, const uint8_t*, int, int);

template <int kH, bool kAvg>
constexpr PredictFn kByHalf[4] = {PredictRows<0, 0, kH, kAvg>, PredictRows<0, 1, kH, kAvg>,
                                  PredictRows<1, 0, kH, kAvg>, PredictRows<1, 1, kH, kAvg>};

}  // namespace

bool Predict(uint8_t* dst, int dstStep, const PlaneRef& ref, int x, int y, int hx, int hy, int rows, bool chroma,
             bool average) {
    int h = chroma ? 2 : 1;
    int xb = x * h;
    if (xb < 0 || y < 0 || xb + 16 + hx * h > ref.widthBytes || y + rows + hy > ref.lines) return false;
    const uint8_t* src = ref.base + static_cast<std::ptrdiff_t>(y) * ref.lineStep + xb;
    int half = hx * 2 + hy;
    PredictFn fn = chroma ? (average ? kByHalf<2, true>[half] : kByHalf<2, false>[half])
                          : (average ? kByHalf<1, true>[half] : kByHalf<1, false>[half]);
    fn(dst, dstStep, src, ref.lineStep, rows);
    return true;
}

}  // namespace pictor
