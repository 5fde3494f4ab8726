// Coefficient reconstruction: mantissa x 2^-exponent x channel gain, the
// decoupling of coupled bins, the LFE channel, and rematrixing.
#include <algorithm>

#include "Ac3Core.h"
#include "kernels/TransformImpl.h"

namespace chorus {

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
            const bool dither = b.dithflag[ch] != 0;
            std::int16_t ditherState = m_ditherState;
            int bin = b.cplstrt;
            int bnd = -1;
            for (int sb = 0; sb < b.ncplsubnd; ++sb) {
                if (sb == 0 || !b.cplbndstrc[sb]) ++bnd;
                // Coordinate x 8 = mant/32 x 2^-exp x 8: the gain mantissa
                // takes mant/32 (still Q15), the shift takes exp - 3.
                std::int32_t factor = (gain * b.cplcoMant[ch][bnd] + 16) >> 5;
                if (b.phsflginu && b.cplcoNeg[ch][bnd]) factor = -factor;
                const int shift = base + b.cplcoExp[ch][bnd] - 3;
                for (int n = 0; n < 12; ++n, ++bin) {
                    // Selects, not branches: whether a bin is allocated
                    // follows the signal. The generator steps only for
                    // dithered bins, as Dither() would.
                    const bool useDither = dither && cbap[bin] == 0;
                    const std::int16_t next = NextDitherState(ditherState);
                    ditherState = useDither ? next : ditherState;
                    const std::int32_t v = cbap[bin] != 0 ? cmant[bin] : (useDither ? DitherLevel(ditherState) : 0);
                    coef[bin] = ScaleCoefficient(v, factor, shift + cexps[bin]);
                }
            }
            m_ditherState = ditherState;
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
