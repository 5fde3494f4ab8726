// Mantissa unpacking in bitstream order (full-band channels, the coupling
// channel after the first coupled channel, then LFE) into Q15 levels, with
// dither for unallocated bins. Levels are Q15: every quantiser has at most
// 16 bits.
#include <cstring>

#include "Ac3Core.h"
#include "Ac3Tables.h"

namespace chorus {

namespace {

// Field width of the ungrouped baps; bap 6..15 read left-aligned two's
// complement, so the field masked out of the top 16 bits is the Q15 level.
constexpr int kFieldBits[16] = {0, 0, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
constexpr std::uint32_t FieldMask(int bits) { return ~0u << (32 - bits); }
constexpr std::uint32_t kFieldMask[16] = {0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          FieldMask(5),
                                          FieldMask(6),
                                          FieldMask(7),
                                          FieldMask(8),
                                          FieldMask(9),
                                          FieldMask(10),
                                          FieldMask(11),
                                          FieldMask(12),
                                          FieldMask(14),
                                          FieldMask(16)};

// group: levels of the grouped quantisers by class (1: bap 1, 5-bit codes;
// 2: bap 2, 7-bit codes; 3: bap 4, 7-bit codes; class 0 unused), group
// code and place in the group; codes out of range decode as all-zero
// levels. small: levels of bap 3 and 5 by the top four bits of the field
// (bap 3 uses three); the unused codes 7 and 15 decode as zero.
struct MantissaTables {
    std::int16_t group[4][128][4];
    std::int16_t small[16][16];
};

const MantissaTables& Tables() {
    static const MantissaTables tables = [] {
        const SynthesisTablesData& t = SynthesisTables();
        MantissaTables m{};
        for (int code = 0; code < 128; ++code) {
            if (code < 32) {
                const int c = code > 26 ? 13 : code;
                m.group[1][code][0] = t.level3[c / 9];
                m.group[1][code][1] = t.level3[(c % 9) / 3];
                m.group[1][code][2] = t.level3[c % 3];
            }
            const int c2 = code > 124 ? 62 : code;
            m.group[2][code][0] = t.level5[c2 / 25];
            m.group[2][code][1] = t.level5[(c2 % 25) / 5];
            m.group[2][code][2] = t.level5[c2 % 5];
            const int c4 = code > 120 ? 60 : code;
            m.group[3][code][0] = t.level11[c4 / 11];
            m.group[3][code][1] = t.level11[c4 % 11];
        }
        for (int top = 0; top < 16; ++top) {
            const int code3 = top >> 1;
            m.small[3][top] = t.level7[code3 == 7 ? 3 : code3];
            m.small[5][top] = t.level15[top == 15 ? 7 : top];
        }
        return m;
    }();
    return tables;
}

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

}  // namespace

void Ac3Core::CopyFrameBytes(const std::uint16_t* frame, int words) {
    for (int i = 0; i < words; ++i) {
        m_frameBytes[2 * i] = static_cast<std::uint8_t>(frame[i] >> 8);
        m_frameBytes[2 * i + 1] = static_cast<std::uint8_t>(frame[i]);
    }
    std::memset(m_frameBytes + 2 * static_cast<std::size_t>(words), 0, kFramePadding);
}

// The dispatch on the bap stays a branch: a branch-free form (every class
// updated through selects) makes one long dependency chain per bin and
// measured slower.
void Ac3Core::UnpackMantissas() {
    const MantissaTables& t = Tables();
    Ac3BlockState& b = m_blk;
    const std::size_t startPos = m_br.BitPosition();
    const std::size_t limit = m_br.Limit();
    std::size_t pos = startPos;
    const std::int16_t* groupLevels[4] = {t.group[0][0], t.group[0][0], t.group[0][0], t.group[0][0]};
    int count[4] = {0, 0, 0, 0};
    bool overran = false;
    auto unpack = [&](int slot, int start, int end, bool dither) {
        if (overran) return;
        const std::uint8_t* bap = b.bap[slot];
        std::int16_t* out = m_mant[slot];
        // Locals, so that the compiler keeps them in registers: no store
        // through `out` can reach them.
        int n1 = count[1], n2 = count[2], n4 = count[3];
        const std::int16_t *g1 = groupLevels[1], *g2 = groupLevels[2], *g4 = groupLevels[3];
        std::size_t p = pos;
        std::int16_t ditherState = m_ditherState;  // a register, not a store per bin
        for (int bin = start; bin < end; ++bin) {
            const int bp = bap[bin];
            if (bp == 0) {
                if (dither) {
                    ditherState = NextDitherState(ditherState);
                    out[bin] = DitherLevel(ditherState);
                } else {
                    out[bin] = 0;
                }
                continue;
            }
            const std::uint32_t top =
                static_cast<std::uint32_t>((LoadBigEndian64(m_frameBytes + (p >> 3)) << (p & 7)) >> 32);
            if (bp >= 6) {  // the common case at higher rates: one plain field
                out[bin] = static_cast<std::int16_t>((top & kFieldMask[bp]) >> 16);
                p += static_cast<std::size_t>(kFieldBits[bp]);
                continue;
            }
            switch (bp) {
            case 1:
                if (n1 == 0) {
                    g1 = t.group[1][top >> 27];
                    n1 = 3;
                    p += 5;
                }
                out[bin] = g1[3 - n1--];
                break;
            case 2:
                if (n2 == 0) {
                    g2 = t.group[2][top >> 25];
                    n2 = 3;
                    p += 7;
                }
                out[bin] = g2[3 - n2--];
                break;
            case 4:
                if (n4 == 0) {
                    g4 = t.group[3][top >> 25];
                    n4 = 2;
                    p += 7;
                }
                out[bin] = g4[2 - n4--];
                break;
            default:  // bap 3 and 5
                out[bin] = t.small[bp][top >> 28];
                p += static_cast<std::size_t>(kFieldBits[bp]);
                break;
            }
        }
        m_ditherState = ditherState;
        count[1] = n1, count[2] = n2, count[3] = n4;
        groupLevels[1] = g1, groupLevels[2] = g2, groupLevels[3] = g4;
        pos = p;
        overran = pos > limit;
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
    m_br.Skip(pos - startPos);  // past the frame: sets overrun(), failing the block
}

}  // namespace chorus
