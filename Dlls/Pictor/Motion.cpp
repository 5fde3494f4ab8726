#include "Motion.h"

#if defined(PICTOR_HAVE_KERNELS)
#include "Kernels.h"
#endif

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictor {
namespace {

// One routine per half-sample case, neighbour distance and store/average,
// so no test stands inside the pixel loop. The half-sample rules are those
// of ISO/IEC 13818-2: two-sample averages round up, four-sample averages
// are (a + b + c + d + 2) >> 2.
template <int kHx, int kHy, int kH, bool kAvg>
void PredictRows(uint8_t* dst, int dstStep, const uint8_t* src, int srcStep, int rows) {
#if defined(__SSE2__)
    // pavgb is (a + b + 1) >> 1 exactly; the four-sample case is formed in
    // 16-bit lanes.
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (int r = 0; r < rows; ++r, dst += dstStep, src += srcStep) {
        __m128i p;
        if (kHx && kHy) {
            __m128i a = load(src), b = load(src + kH), c = load(src + srcStep), d = load(src + srcStep + kH);
            __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                       _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
            __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                       _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
            lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
            p = _mm_packus_epi16(lo, hi);
        } else if (kHx) {
            p = _mm_avg_epu8(load(src), load(src + kH));
        } else if (kHy) {
            p = _mm_avg_epu8(load(src), load(src + srcStep));
        } else {
            p = load(src);
        }
        if (kAvg) p = _mm_avg_epu8(p, load(dst));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), p);
    }
#else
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
#endif
}

using PredictFn = void (*)(uint8_t*, int, const uint8_t*, int, int);

template <int kH, bool kAvg>
constexpr PredictFn kByHalf[4] = {PredictRows<0, 0, kH, kAvg>, PredictRows<0, 1, kH, kAvg>,
                                  PredictRows<1, 0, kH, kAvg>, PredictRows<1, 1, kH, kAvg>};

}  // namespace

bool Predict(uint8_t* dst, int dstStep, const PlaneRef& ref, int x, int y, int hx, int hy, int rows, bool chroma,
             bool average) {
    if (!SourceInside(ref, x, y, hx, hy, rows, chroma)) return false;
    const int xb = chroma ? 2 * x : x;
    const uint8_t* src = ref.base + static_cast<std::ptrdiff_t>(y) * ref.lineStep + xb;
#if defined(PICTOR_HAVE_KERNELS)
    if (dstStep == ref.lineStep) {
        // The processor group's predictor of McPredictorTable.
        static const orvex::pictor::McPredictorTable& table = orvex::pictor::GetMcPredictorTable();
        static const orvex::pictor::ProcessorGroup group = orvex::pictor::SelectProcessorGroup();
        table.oneDirection[orvex::pictor::McPredictorTable::one_index(group, hx, hy, average, chroma)](
            dst, src, rows, ref.lineStep, ref.lineStep);
        return true;
    }
#endif
    int half = hx * 2 + hy;
    PredictFn fn = chroma ? (average ? kByHalf<2, true>[half] : kByHalf<2, false>[half])
                          : (average ? kByHalf<1, true>[half] : kByHalf<1, false>[half]);
    fn(dst, dstStep, src, ref.lineStep, rows);
    return true;
}

}  // namespace pictor
