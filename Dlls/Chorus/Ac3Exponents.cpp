// Exponent strategies, bandwidth codes and grouped exponents.
#include <algorithm>

#include "Ac3Core.h"

namespace chorus {

namespace {

// Each 7-bit group code 0..124 holds three exponent deltas (-2..2): the
// group's exponents relative to the one before it (the running sums of the
// deltas) and their least and greatest. Codes above 124 fail the block:
// their least is below any exponent's reach.
struct ExponentGroup {
    std::int8_t offset[3], least, greatest;
};
struct ExponentGroups {
    ExponentGroup g[128];
    constexpr ExponentGroups() : g() {
        for (int code = 0; code < 128; ++code) {
            if (code > 124) {
                g[code] = {{0, 0, 0}, -64, 0};
                continue;
            }
            const int o0 = code / 25 - 2, o1 = o0 + (code % 25) / 5 - 2, o2 = o1 + code % 5 - 2;
            g[code] = {{static_cast<std::int8_t>(o0), static_cast<std::int8_t>(o1), static_cast<std::int8_t>(o2)},
                       static_cast<std::int8_t>(std::min({o0, o1, o2})),
                       static_cast<std::int8_t>(std::max({o0, o1, o2}))};
        }
    }
};
constexpr ExponentGroups kExponentGroups;

template <int GroupSize>
void Repeat(std::int8_t* out, int e0, int e1, int e2) {
    for (int k = 0; k < GroupSize; ++k) {
        out[k] = static_cast<std::int8_t>(e0);
        out[GroupSize + k] = static_cast<std::int8_t>(e1);
        out[2 * GroupSize + k] = static_cast<std::int8_t>(e2);
    }
}

// Unpacks `groups` 7-bit groups of three deltas after the absolute exponent
// `absexp` into exps[first ..], each exponent repeated `grpsize` (1, 2 or
// 4) times. Fails on a group code above 124, an exponent outside 0..24 or
// a write at or past `limit`.
template <int GroupSize>
bool UnpackGroupsOf(const std::uint8_t* bytes, std::size_t& pos, int absexp, int groups, std::int8_t* exps,
                    int first, int limit) {
    std::size_t p = pos;
    bool ok = first + 3 * GroupSize * groups <= limit;
    // Only the running exponent links one group to the next.
    int prev = absexp;
    std::int8_t* out = exps + first;
    for (int g = 0; ok && g < groups; ++g, out += 3 * GroupSize) {
        const ExponentGroup& e = kExponentGroups.g[PeekBits32(bytes, p) >> 25];
        p += 7;
        if (prev + e.least < 0 || prev + e.greatest > 24) {
            ok = false;
            break;
        }
        Repeat<GroupSize>(out, prev + e.offset[0], prev + e.offset[1], prev + e.offset[2]);
        prev += e.offset[2];
    }
    pos = p;
    return ok;
}

// Reads the groups from `bytes`, the frame's byte copy, at the reader's
// position, and moves the reader past them (past the frame's end it
// overruns, which fails the block).
bool UnpackGroups(const std::uint8_t* bytes, Ac3BitReader& br, int absexp, int groups, int grpsize,
                  std::int8_t* exps, int first, int limit) {
    const std::size_t start = br.BitPosition();
    std::size_t pos = start;
    bool ok;
    switch (grpsize) {
    case 1: ok = UnpackGroupsOf<1>(bytes, pos, absexp, groups, exps, first, limit); break;
    case 2: ok = UnpackGroupsOf<2>(bytes, pos, absexp, groups, exps, first, limit); break;
    default: ok = UnpackGroupsOf<4>(bytes, pos, absexp, groups, exps, first, limit); break;
    }
    br.Skip(pos - start);
    return ok && !br.overrun();
}

}  // namespace

namespace {

constexpr int GroupSize(int expstr) { return expstr == 3 ? 4 : expstr; }

}  // namespace

bool Ac3Core::ParseExponents(int block) {
    Ac3BlockState& b = m_blk;
    const int nfch = m_hdr.nfchans;

    b.expstr[kCplSlot] = b.cplinu ? static_cast<int>(m_br.Read(2)) : 0;
    for (int ch = 0; ch < nfch; ++ch) b.expstr[ch] = static_cast<int>(m_br.Read(2));
    b.expstr[kLfeSlot] = m_hdr.lfeon ? static_cast<int>(m_br.Read(1)) : 0;
    if (block == 0) {
        if (b.cplinu && b.expstr[kCplSlot] == 0) return false;
        for (int ch = 0; ch < nfch; ++ch)
            if (b.expstr[ch] == 0) return false;
        if (m_hdr.lfeon && b.expstr[kLfeSlot] == 0) return false;
    }

    for (int ch = 0; ch < nfch; ++ch) {
        if (b.expstr[ch] != 0 && !b.chincpl[ch]) {
            if (block == 0 && m_pos.chbwcod == 0) m_pos.chbwcod = m_br.BitPosition();
            b.chbwcod[ch] = static_cast<int>(m_br.Read(6));
            if (b.chbwcod[ch] > 60) return false;
        }
    }

    if (b.cplinu) {
        b.startmant[kCplSlot] = b.cplstrt;
        b.endmant[kCplSlot] = b.cplend;
        if (b.expstr[kCplSlot] != 0) {
            int grpsize = GroupSize(b.expstr[kCplSlot]);
            int groups = (b.cplend - b.cplstrt) / (3 * grpsize);
            int absexp = static_cast<int>(m_br.Read(4)) << 1;
            std::int8_t* e = b.exps[kCplSlot];
            for (int i = 0; i < 256; ++i) e[i] = 0;
            if (!UnpackGroups(m_frameBytes, m_br, absexp, groups, grpsize, e, b.cplstrt, 256)) return false;
            b.baChanged[kCplSlot] = true;
        }
    }

    for (int ch = 0; ch < nfch; ++ch) {
        int end = b.chincpl[ch] && b.cplinu ? b.cplstrt : b.chbwcod[ch] * 3 + 73;
        if (b.expstr[ch] != 0) {
            int grpsize = GroupSize(b.expstr[ch]);
            int groups = (end - 1 + 3 * grpsize - 3) / (3 * grpsize);
            std::int8_t* e = b.exps[ch];
            int absexp = static_cast<int>(m_br.Read(4));
            if (absexp > 24) return false;
            e[0] = static_cast<std::int8_t>(absexp);
            if (!UnpackGroups(m_frameBytes, m_br, absexp, groups, grpsize, e, 1, 256)) return false;
            b.gainrng[ch] = static_cast<int>(m_br.Read(2));
            b.endmant[ch] = end;
            b.baChanged[ch] = true;
        } else if (b.endmant[ch] != end) {
            return false;  // reused exponents must cover the same bins
        }
    }

    if (m_hdr.lfeon) {
        b.endmant[kLfeSlot] = 7;
        if (b.expstr[kLfeSlot] != 0) {
            std::int8_t* e = b.exps[kLfeSlot];
            int absexp = static_cast<int>(m_br.Read(4));
            if (absexp > 24) return false;
            e[0] = static_cast<std::int8_t>(absexp);
            if (!UnpackGroups(m_frameBytes, m_br, absexp, 2, 1, e, 1, 7)) return false;
            b.baChanged[kLfeSlot] = true;
        }
    }
    return !m_br.overrun();
}

}  // namespace chorus
