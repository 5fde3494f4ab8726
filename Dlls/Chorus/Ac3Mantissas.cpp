// Mantissa unpacking in bitstream order (full-band channels, the coupling
// channel after the first coupled channel, then LFE) into Q15 levels, with
// dither for unallocated bins. Levels are Q15: every quantiser has at most
// 16 bits.
#include "Ac3Core.h"
#include "Ac3Tables.h"

namespace chorus {

namespace {

// Grouped quantisers carry over from one channel to the next within a block.
struct GroupBuffers {
    std::int16_t b1[3], b2[3], b4[2];
    int n1 = 0, n2 = 0, n4 = 0;
};

// Bits of the ungrouped quantisers, by bap (6..15 read left-aligned
// two's complement).
constexpr int kBapBits[16] = {0, 0, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};

}  // namespace

void Ac3Core::UnpackMantissas() {
    const SynthesisTablesData& t = SynthesisTables();
    Ac3BlockState& b = m_blk;
    GroupBuffers carried;
    auto unpack = [&](int slot, int start, int end, bool dither) {
        const std::uint8_t* bap = b.bap[slot];
        std::int16_t* out = m_mant[slot];
        // A local copy: the compiler may keep it in registers, as no store
        // through `out` can reach it.
        GroupBuffers g = carried;
        for (int bin = start; bin < end; ++bin) {
            const int bp = bap[bin];
            if (bp >= 6) {  // the common case at higher rates: one plain field
                const int bits = kBapBits[bp];
                out[bin] = static_cast<std::int16_t>(m_br.ReadSigned(bits) * (1 << (16 - bits)));
                continue;
            }
            switch (bp) {
            case 0: out[bin] = dither ? Dither() : 0; break;
            case 1:
                if (g.n1 == 0) {
                    int code = static_cast<int>(m_br.Read(5));
                    if (code > 26) code = 13;  // out of range: all three levels zero
                    g.b1[0] = t.level3[code / 9];
                    g.b1[1] = t.level3[(code % 9) / 3];
                    g.b1[2] = t.level3[code % 3];
                    g.n1 = 3;
                }
                out[bin] = g.b1[3 - g.n1--];
                break;
            case 2:
                if (g.n2 == 0) {
                    int code = static_cast<int>(m_br.Read(7));
                    if (code > 124) code = 62;
                    g.b2[0] = t.level5[code / 25];
                    g.b2[1] = t.level5[(code % 25) / 5];
                    g.b2[2] = t.level5[code % 5];
                    g.n2 = 3;
                }
                out[bin] = g.b2[3 - g.n2--];
                break;
            case 3: {
                int code = static_cast<int>(m_br.Read(3));
                out[bin] = t.level7[code == 7 ? 3 : code];
                break;
            }
            case 4:
                if (g.n4 == 0) {
                    int code = static_cast<int>(m_br.Read(7));
                    if (code > 120) code = 60;
                    g.b4[0] = t.level11[code / 11];
                    g.b4[1] = t.level11[code % 11];
                    g.n4 = 2;
                }
                out[bin] = g.b4[2 - g.n4--];
                break;
            case 5: {
                int code = static_cast<int>(m_br.Read(4));
                out[bin] = t.level15[code == 15 ? 7 : code];
                break;
            }
            default: break;
            }
        }
        carried = g;
    };

    bool cplDone = false;
    for (int ch = 0; ch < m_hdr.nfchans; ++ch) {
        unpack(ch, 0, b.endmant[ch], b.dithflag[ch] != 0);
        if (b.cplinu && b.chincpl[ch] && !cplDone) {
            unpack(kCplSlot, b.cplstrt, b.cplend, false);
            cplDone = true;
        }
    }
    if (m_hdr.lfeon) unpack(kLfeSlot, 0, 7, false);
}

}  // namespace chorus
