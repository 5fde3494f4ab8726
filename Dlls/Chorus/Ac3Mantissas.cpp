// Mantissa unpacking in bitstream order (full-band channels, the coupling
// channel after the first coupled channel, then LFE) into Q15 levels, with
// dither for unallocated bins. Levels are Q15: every quantiser has at most
// 16 bits.
#include "Ac3Core.h"
#include "Ac3Tables.h"

namespace chorus {

namespace {

// Levels of the grouped quantisers by group code: three per 5-bit code
// (bap 1) or 7-bit code (bap 2), two per 7-bit code (bap 4). Codes out of
// range decode as all-zero levels. Levels of bap 3 and 5 by their 3- and
// 4-bit codes (the unused top code is zero). Built once.
struct MantissaTables {
    std::int16_t group1[32][3], group2[128][3], group4[128][2];
    std::int16_t ungrouped3[8], ungrouped5[16];
};

const MantissaTables& Tables() {
    static const MantissaTables tables = [] {
        const SynthesisTablesData& t = SynthesisTables();
        MantissaTables m{};
        for (int code = 0; code < 32; ++code) {
            const int c = code > 26 ? 13 : code;
            m.group1[code][0] = t.level3[c / 9];
            m.group1[code][1] = t.level3[(c % 9) / 3];
            m.group1[code][2] = t.level3[c % 3];
        }
        for (int code = 0; code < 128; ++code) {
            const int c2 = code > 124 ? 62 : code;
            m.group2[code][0] = t.level5[c2 / 25];
            m.group2[code][1] = t.level5[(c2 % 25) / 5];
            m.group2[code][2] = t.level5[c2 % 5];
            const int c4 = code > 120 ? 60 : code;
            m.group4[code][0] = t.level11[c4 / 11];
            m.group4[code][1] = t.level11[c4 % 11];
        }
        for (int code = 0; code < 8; ++code) m.ungrouped3[code] = t.level7[code == 7 ? 3 : code];
        for (int code = 0; code < 16; ++code) m.ungrouped5[code] = t.level15[code == 15 ? 7 : code];
        return m;
    }();
    return tables;
}

// Grouped quantisers carry over from one channel to the next within a
// block: the current group's levels and how many of them are still unused.
struct GroupBuffers {
    const std::int16_t* g1 = nullptr;
    const std::int16_t* g2 = nullptr;
    const std::int16_t* g4 = nullptr;
    int n1 = 0, n2 = 0, n4 = 0;
};

// Bits of the quantisers by bap (1, 2 and 4 per group, not per bin), and
// the mask that keeps them of the 16 bits at the top of a word: bap 6..15
// read left-aligned two's complement, so the masked field is the Q15 level.
constexpr int kBapBits[16] = {0, 5, 7, 3, 7, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
constexpr std::uint32_t FieldMask(int bits) { return bits == 0 ? 0 : ~0u << (32 - bits); }
constexpr std::uint32_t kFieldMask[16] = {
    FieldMask(0), FieldMask(5), FieldMask(7),  FieldMask(3),  FieldMask(7),  FieldMask(4),  FieldMask(5),  FieldMask(6),
    FieldMask(7), FieldMask(8), FieldMask(9), FieldMask(10), FieldMask(11), FieldMask(12), FieldMask(14), FieldMask(16)};

}  // namespace

void Ac3Core::UnpackMantissas() {
    const MantissaTables& t = Tables();
    Ac3BlockState& b = m_blk;
    GroupBuffers carried;
    // Local copies of the reader and groups: the compiler keeps them in
    // registers, as no store through `out` can reach them.
    Ac3BitReader br = m_br;
    auto unpack = [&](int slot, int start, int end, bool dither) {
        const std::uint8_t* bap = b.bap[slot];
        std::int16_t* out = m_mant[slot];
        GroupBuffers g = carried;
        for (int bin = start; bin < end; ++bin) {
            const int bp = bap[bin];
            if (bp == 0) {
                out[bin] = dither ? Dither() : 0;
                continue;
            }
            const std::uint32_t top = br.Peek16();
            if (bp >= 6) {  // the common case at higher rates: one plain field
                out[bin] = static_cast<std::int16_t>((top & kFieldMask[bp]) >> 16);
                br.Consume(kBapBits[bp]);
                continue;
            }
            switch (bp) {
            case 1:
                if (g.n1 == 0) {
                    g.g1 = t.group1[top >> 27];
                    g.n1 = 3;
                    br.Consume(5);
                }
                out[bin] = g.g1[3 - g.n1--];
                break;
            case 2:
                if (g.n2 == 0) {
                    g.g2 = t.group2[top >> 25];
                    g.n2 = 3;
                    br.Consume(7);
                }
                out[bin] = g.g2[3 - g.n2--];
                break;
            case 3:
                out[bin] = t.ungrouped3[top >> 29];
                br.Consume(3);
                break;
            case 4:
                if (g.n4 == 0) {
                    g.g4 = t.group4[top >> 25];
                    g.n4 = 2;
                    br.Consume(7);
                }
                out[bin] = g.g4[2 - g.n4--];
                break;
            default:
                out[bin] = t.ungrouped5[top >> 28];
                br.Consume(4);
                break;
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
    br.CheckLimit();
    m_br = br;
}

}  // namespace chorus
