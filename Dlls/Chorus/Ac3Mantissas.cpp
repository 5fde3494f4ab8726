// Mantissa unpacking in bitstream order (full-band channels, the coupling
// channel after the first coupled channel, then LFE) into Q15 levels, with
// dither for unallocated bins. Levels are Q15: every quantiser has at most
// 16 bits.
#include <cstring>
#include <initializer_list>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// group: the levels of each group code of the grouped quantisers by class
// (1: bap 1, 5-bit codes; 2: bap 2, 7-bit codes; 3: bap 4, 7-bit codes;
// class 0 unused), packed 16 bits each from the bottom up and followed by a
// 1: a class's unpacker takes its levels off the bottom of one register, and
// the register holds 1 once the group is spent. Codes out of range decode
// as all-zero levels. small: levels of bap 3 and 5 by the top four bits of
// the field (bap 3 uses three); the unused codes 7 and 15 decode as zero.
constexpr std::uint64_t kGroupSpent = 1;
struct MantissaTables {
    std::uint64_t group[4][128];
    std::int16_t small[16][16];
};

std::uint64_t Pack(std::initializer_list<std::int16_t> levels) {
    std::uint64_t v = kGroupSpent << (16 * levels.size());
    int shift = 0;
    for (std::int16_t level : levels) {
        v |= std::uint64_t{static_cast<std::uint16_t>(level)} << shift;
        shift += 16;
    }
    return v;
}

const MantissaTables& Tables() {
    static const MantissaTables tables = [] {
        const SynthesisTablesData& t = SynthesisTables();
        MantissaTables m{};
        for (int code = 0; code < 128; ++code) {
            if (code < 32) {
                const int c = code > 26 ? 13 : code;
                m.group[1][code] = Pack({t.level3[c / 9], t.level3[(c % 9) / 3], t.level3[c % 3]});
            }
            const int c2 = code > 124 ? 62 : code;
            m.group[2][code] = Pack({t.level5[c2 / 25], t.level5[(c2 % 25) / 5], t.level5[c2 % 5]});
            const int c4 = code > 120 ? 60 : code;
            m.group[3][code] = Pack({t.level11[c4 / 11], t.level11[c4 % 11]});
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

}  // namespace

void Ac3Core::CopyFrameBytes(const std::uint16_t* frame, int words) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= words; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_frameBytes + 2 * i),
                         _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i < words; ++i) {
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
    // The group in use of each class; groups run on across channels.
    std::uint64_t groups[3] = {kGroupSpent, kGroupSpent, kGroupSpent};
    bool overran = false;
    // `dither` is a std::bool_constant, so that each channel's loop has the
    // unallocated bins' code compiled in.
    auto unpack = [&](int slot, int start, int end, auto dither) {
        if (overran) return;
        const std::uint8_t* bap = b.bap[slot];
        std::int16_t* out = m_mant[slot];
        // Locals, so that the compiler keeps them in registers: no store
        // through `out` can reach them.
        std::uint64_t g1 = groups[0], g2 = groups[1], g4 = groups[2];
        std::size_t p = pos;
        std::int16_t ditherState = m_ditherState;  // a register, not a store per bin
        for (int bin = start; bin < end; ++bin) {
            const int bp = bap[bin];
            if (bp == 0) {
                if constexpr (decltype(dither)::value) {
                    ditherState = NextDitherState(ditherState);
                    out[bin] = DitherLevel(ditherState);
                } else {
                    out[bin] = 0;
                }
                continue;
            }
            // The bits are read only where a field starts: most grouped bins
            // take a level from a group read before.
            if (bp >= 6) {  // the common case at higher rates: one plain field
                out[bin] = static_cast<std::int16_t>((PeekBits32(m_frameBytes, p) & kFieldMask[bp]) >> 16);
                p += static_cast<std::size_t>(kFieldBits[bp]);
                continue;
            }
            switch (bp) {
            case 1:
                if (g1 == kGroupSpent) {
                    g1 = t.group[1][PeekBits32(m_frameBytes, p) >> 27];
                    p += 5;
                }
                out[bin] = static_cast<std::int16_t>(g1);
                g1 >>= 16;
                break;
            case 2:
                if (g2 == kGroupSpent) {
                    g2 = t.group[2][PeekBits32(m_frameBytes, p) >> 25];
                    p += 7;
                }
                out[bin] = static_cast<std::int16_t>(g2);
                g2 >>= 16;
                break;
            case 4:
                if (g4 == kGroupSpent) {
                    g4 = t.group[3][PeekBits32(m_frameBytes, p) >> 25];
                    p += 7;
                }
                out[bin] = static_cast<std::int16_t>(g4);
                g4 >>= 16;
                break;
            default:  // bap 3 and 5
                out[bin] = t.small[bp][PeekBits32(m_frameBytes, p) >> 28];
                p += static_cast<std::size_t>(kFieldBits[bp]);
                break;
            }
        }
        m_ditherState = ditherState;
        groups[0] = g1, groups[1] = g2, groups[2] = g4;
        pos = p;
        overran = pos > limit;
    };

    bool cplDone = false;
    for (int ch = 0; ch < m_hdr.nfchans; ++ch) {
        if (b.dithflag[ch]) unpack(ch, 0, b.endmant[ch], std::true_type{});
        else unpack(ch, 0, b.endmant[ch], std::false_type{});
        if (b.cplinu && b.chincpl[ch] && !cplDone) {
            unpack(kCplSlot, b.cplstrt, b.cplend, std::false_type{});
            cplDone = true;
        }
    }
    if (m_hdr.lfeon) unpack(kLfeSlot, 0, 7, std::false_type{});
    m_br.Skip(pos - startPos);  // past the frame: sets overrun(), failing the block
}

}  // namespace chorus
