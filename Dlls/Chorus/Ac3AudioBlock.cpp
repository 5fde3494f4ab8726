// Audio block fields before the exponents: block switch and dither flags,
// dynamic range, coupling strategy and coordinates, rematrixing.
#include "Ac3Core.h"

namespace chorus {

// Fields are read strictly in stream order into m_blk, which outlives the call: whatever a block
// does not send keeps its earlier value. False means the block cannot be decoded.
bool Ac3Core::ParseAudioBlock(int block) {
    Ac3BlockState& b = m_blk;
    const int nfch = m_hdr.nfchans;
    const int acmod = m_hdr.acmod;
    m_pos.blockStart[block] = m_br.BitPosition();

    for (int ch = 0; ch < nfch; ++ch) b.blksw[ch] = static_cast<int>(m_br.Read(1));
    for (int ch = 0; ch < nfch; ++ch) b.dithflag[ch] = static_cast<int>(m_br.Read(1));
    for (int prog = 0; prog < (acmod == 0 ? 2 : 1); ++prog) {
        if (m_br.Read(1)) b.dynrng[prog] = m_br.ReadSigned(8) * 128;
    }

    // Coupling strategy.
    if (m_br.Read(1)) {
        b.cplinu = static_cast<int>(m_br.Read(1));
        if (b.cplinu) {
            if (acmod == 0) return false;  // no coupling between two programmes
            b.firstCoupled = -1;
            for (int ch = 0; ch < nfch; ++ch) {
                b.chincpl[ch] = static_cast<int>(m_br.Read(1));
                if (b.chincpl[ch] && b.firstCoupled < 0) b.firstCoupled = ch;
            }
            b.phsflginu = acmod == 2 ? static_cast<int>(m_br.Read(1)) : 0;
            b.cplbegf = static_cast<int>(m_br.Read(4));
            b.cplendf = static_cast<int>(m_br.Read(4));
            // With cplbegf 2 and cplendf 5 there are 6 subbands of 12 bins, covering bins 61 up to
            // but not including 133.
            b.ncplsubnd = 3 + b.cplendf - b.cplbegf;
            if (b.ncplsubnd < 1 || b.firstCoupled < 0) return false;  // empty or inverted range
            b.cplstrt = b.cplbegf * 12 + 37;
            b.cplend = (b.cplendf + 3) * 12 + 37;
            b.ncplbnd = b.ncplsubnd;
            b.cplbndstrc[0] = 0;
            // A set flag merges a subband into the band before it, so flags 0, 1, 1, 0, 1 turn 6
            // subbands into 3 bands.
            for (int sb = 1; sb < b.ncplsubnd; ++sb) {
                b.cplbndstrc[sb] = static_cast<int>(m_br.Read(1));
                b.ncplbnd -= b.cplbndstrc[sb];
            }
        } else {
            for (int ch = 0; ch < nfch; ++ch) b.chincpl[ch] = 0;
        }
    } else if (block == 0) {
        return false;  // block 0 must state its coupling strategy
    }

    if (b.cplinu && !ParseCouplingCoordinates()) return false;

    // Rematrixing.
    if (acmod == 2) {
        m_pos.rematstr[block] = m_br.BitPosition();
        // Stays 0 when the block sends no flags and reuses the earlier ones.
        m_pos.rematFlags[block] = 0;
        if (m_br.Read(1)) {
            int bands = 4;
            // The lower coupling begins, the fewer bands remain below it to rematrix.
            if (b.cplinu) bands = b.cplbegf == 0 ? 2 : (b.cplbegf <= 2 ? 3 : 4);
            b.nrematbands = bands;
            m_pos.rematFlags[block] = bands;
            for (int i = 0; i < bands; ++i) b.rematflg[i] = static_cast<int>(m_br.Read(1));
        } else if (block == 0) {
            return false;
        }
    } else {
        b.nrematbands = 0;
    }
    // Reads past the end return zeros, so one check here covers every field above.
    return !m_br.overrun();
}

// Runs after the coupling strategy, since it needs chincpl and ncplbnd. A channel that sends
// nothing keeps its coordinates, provided it has had some before.
bool Ac3Core::ParseCouplingCoordinates() {
    Ac3BlockState& b = m_blk;
    const int nfch = m_hdr.nfchans;
    bool anyNew = false;
    for (int ch = 0; ch < nfch; ++ch) {
        if (!b.chincpl[ch]) continue;
        if (!m_br.Read(1)) {
            if (!b.cplcoValid[ch]) return false;  // coordinates never sent
            continue;
        }
        anyNew = true;
        b.cplcoValid[ch] = true;
        int mstrcplco = static_cast<int>(m_br.Read(2));
        for (int bnd = 0; bnd < b.ncplbnd; ++bnd) {
            int cplcoexp = static_cast<int>(m_br.Read(4));
            int cplcomant = static_cast<int>(m_br.Read(4));
            // Exponent 15 drops the implied leading one: mantissa 5 gives 10 there, but 21 with
            // any smaller exponent. Both are on the same scale.
            b.cplcoMant[ch][bnd] = cplcoexp == 15 ? cplcomant * 2 : cplcomant + 16;
            // The master value adds steps of 3, so the sum reaches at most 15 + 9 = 24.
            b.cplcoExp[ch][bnd] = cplcoexp + 3 * mstrcplco;
            b.cplcoNeg[ch][bnd] = false;
        }
    }
    // Phase flags follow the coordinates of all channels and are present only if some were new;
    // they set signs in the second channel alone.
    if (m_hdr.acmod == 2 && b.phsflginu && anyNew) {
        for (int bnd = 0; bnd < b.ncplbnd; ++bnd) b.cplcoNeg[1][bnd] = m_br.Read(1) != 0;
    }
    return true;
}

}  // namespace chorus
