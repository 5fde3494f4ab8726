// Coefficient reconstruction: mantissa x 2^-exponent x channel gain, the
// decoupling of coupled bins, the LFE channel, and rematrixing.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Ac3Core.h"
#include "kernels/TransformImpl.h"

namespace chorus {

namespace {

// Bins of bap[0 .. count) with bap 0.
int CountUnallocated(const std::uint8_t* bap, int count) {
    int zeros = 0;
    int i = 0;
#if defined(__SSE2__)
    // Each zero bap becomes a 1 byte; the sums of absolute differences
    // against 0 add them up, eight bytes to a half.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i sums = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bap + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, zero), one), zero));
    }
    zeros = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#endif
    for (; i < count; ++i) zeros += bap[i] == 0;
    return zeros;
}

}  // namespace

// coefficient = mantissa x 2^-exponent x gain, Q23: with mantissa and gain
// mantissa both Q15 the product is Q30, hence the 7 in each shift.
void Ac3Core::BuildCoefficients() {
    Ac3BlockState& b = m_blk;
    for (int ch = 0; ch < m_hdr.nfchans; ++ch) {
        std::int32_t* coef = m_coef[ch];
        const std::int16_t* mant = m_mant[ch];
        const std::int8_t* exps = b.exps[ch];
        const std::int32_t gain = m_gainMant[ch];
        const int base = 7 - m_gainExp[ch];
        const int end = b.endmant[ch];
        m_kernels->scaleCoefficients(mant, exps, gain, base, end, coef);
        int top = end;
        if (b.cplinu && b.chincpl[ch]) {
            const std::int16_t* cmant = m_mant[kCplSlot];
            const std::int8_t* cexps = b.exps[kCplSlot];
            const std::uint8_t* cbap = b.bap[kCplSlot];
            const std::int16_t* levels = cmant;  // 0 where unallocated
            alignas(32) std::int16_t dithered[256];
            if (b.dithflag[ch]) {
                // Unallocated bins take the generator's next levels in turn.
                alignas(16) std::int16_t fresh[256];
                const int count = b.cplend - b.cplstrt;
                m_ditherState = FillDitherLevels(m_ditherState, CountUnallocated(cbap + b.cplstrt, count), fresh);
                const std::int16_t* next = fresh;
                for (int bin = b.cplstrt; bin < b.cplend; ++bin) {
                    const bool none = cbap[bin] == 0;
                    dithered[bin] = none ? *next : cmant[bin];
                    next += none;
                }
                levels = dithered;
            }
            // Each coupling band (subbands joined by the band structure)
            // scales its bins by one coordinate.
            int bin = b.cplstrt;
            int bnd = 0;
            for (int sb = 0; sb < b.ncplsubnd; ++bnd) {
                int length = 1;
                while (sb + length < b.ncplsubnd && b.cplbndstrc[sb + length]) ++length;
                // Coordinate x 8 = mant/32 x 2^-exp x 8: the gain mantissa
                // takes mant/32 (still Q15), the shift takes exp - 3.
                std::int32_t factor = (gain * b.cplcoMant[ch][bnd] + 16) >> 5;
                if (b.phsflginu && b.cplcoNeg[ch][bnd]) factor = -factor;
                const int shift = base + b.cplcoExp[ch][bnd] - 3;
                m_kernels->scaleCoefficients(levels + bin, cexps + bin, factor, shift, 12 * length, coef + bin);
                bin += 12 * length;
                sb += length;
            }
            top = b.cplend;
        }
        for (int bin = top; bin < 256; ++bin) coef[bin] = 0;
    }
    if (m_hdr.lfeon) {
        std::int32_t* coef = m_coef[5];
        const int base = 7 - m_gainExp[kLfeSlot];
        for (int bin = 0; bin < 7; ++bin)
            coef[bin] = ScaleCoefficient(m_mant[kLfeSlot][bin], m_gainMant[kLfeSlot], base + m_blk.exps[kLfeSlot][bin]);
        for (int bin = 7; bin < 256; ++bin) coef[bin] = 0;
    }
}

void Ac3Core::Rematrix() {
    static constexpr int kBandEdges[5] = {13, 25, 37, 61, 253};
    const Ac3BlockState& b = m_blk;
    if (m_hdr.acmod != 2) return;
    int limit = std::min(b.endmant[0], b.endmant[1]);
    if (b.cplinu) limit = std::min(limit, b.cplstrt);
    for (int band = 0; band < b.nrematbands; ++band) {
        if (!b.rematflg[band]) continue;
        int end = std::min(kBandEdges[band + 1], limit);
        for (int bin = kBandEdges[band]; bin < end; ++bin) {
            std::int32_t l = m_coef[0][bin], r = m_coef[1][bin];
            m_coef[0][bin] = l + r;
            m_coef[1][bin] = l - r;
        }
    }
}

}  // namespace chorus
