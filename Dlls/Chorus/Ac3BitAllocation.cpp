// Bit allocation side information, the skip field and the parametric bit
// allocation that turns exponents into bap values.
#include <algorithm>

#include "Ac3Core.h"
#include "Ac3Tables.h"

namespace chorus {

namespace {

bool ReadDelta(Ac3BitReader& br, Ac3DeltaAlloc& d) {
    d.segments = static_cast<int>(br.Read(3)) + 1;
    for (int s = 0; s < d.segments; ++s) {
        d.offset[s] = static_cast<std::uint8_t>(br.Read(5));
        d.length[s] = static_cast<std::uint8_t>(br.Read(4));
        d.value[s] = static_cast<std::uint8_t>(br.Read(3));
    }
    return true;
}

// LogAdd(a, b) = max(a, b) + latab[min(|a - b| >> 1, 255)], with the
// table taken by the signed difference a - b: one load on the chain of a
// band's sum. a is a band's sum so far (0 .. 3072 + 23 x 64), b a density
// (0 .. 3072) or kNeutralPsd.
constexpr int kNeutralPsd = -1024;  // far enough below any sum to add nothing
constexpr int kMinDiff = -3072, kMaxDiff = 3072 + 23 * 64 - kNeutralPsd;
struct LogAddByDiff {
    std::uint8_t v[kMaxDiff - kMinDiff + 1];
};
constexpr LogAddByDiff MakeLogAddByDiff() {
    LogAddByDiff t{};
    for (int d = kMinDiff; d <= kMaxDiff; ++d) t.v[d - kMinDiff] = kLogAdd[std::min((d < 0 ? -d : d) >> 1, 255)];
    return t;
}
constexpr LogAddByDiff kLogAddByDiff = MakeLogAddByDiff();

inline int LogAdd(int a, int b) { return std::max(a, b) + kLogAddByDiff.v[a - b - kMinDiff]; }

// The bap of a table address clamped to 0..63, for addresses from
// -kBapAddressBias (the largest band value less 4 x the largest exponent)
// up: a band value above kMaxBandAddress gives bap 15 for every exponent.
constexpr int kMaxExponent = 24;
constexpr int kBapAddressBias = 4 * kMaxExponent;
constexpr int kMaxBandAddress = 63 + kBapAddressBias;
struct BapByAddress {
    std::uint8_t v[kBapAddressBias + kMaxBandAddress + 1];
};
constexpr BapByAddress MakeBapByAddress() {
    BapByAddress t{};
    for (int a = -kBapAddressBias; a <= kMaxBandAddress; ++a)
        t.v[a + kBapAddressBias] = kBapTable[std::clamp(a, 0, 63)];
    return t;
}
constexpr BapByAddress kBapByAddress = MakeBapByAddress();


int LowComp(int a, int b0, int b1, int bin) {
    if (bin < 7) {
        if (b0 + 256 == b1) return 384;
        if (b0 > b1) return std::max(0, a - 64);
    } else if (bin < 20) {
        if (b0 + 256 == b1) return 320;
        if (b0 > b1) return std::max(0, a - 64);
    } else {
        return std::max(0, a - 128);
    }
    return a;
}

}  // namespace

bool Ac3Core::ParseBitAllocationInfo(int block) {
    Ac3BlockState& b = m_blk;
    const int nfch = m_hdr.nfchans;
    bool changed = false;

    if (m_br.Read(1)) {  // baie
        b.sdcycod = static_cast<int>(m_br.Read(2));
        b.fdcycod = static_cast<int>(m_br.Read(2));
        b.sgaincod = static_cast<int>(m_br.Read(2));
        b.dbpbcod = static_cast<int>(m_br.Read(2));
        b.floorcod = static_cast<int>(m_br.Read(3));
        b.sideInfoSeen = true;
        changed = true;
    } else if (block == 0) {
        return false;
    }

    if (m_br.Read(1)) {  // snroffste
        b.csnroffst = static_cast<int>(m_br.Read(6));
        if (b.cplinu) {
            b.fsnroffst[kCplSlot] = static_cast<int>(m_br.Read(4));
            b.fgaincod[kCplSlot] = static_cast<int>(m_br.Read(3));
        }
        for (int ch = 0; ch < nfch; ++ch) {
            b.fsnroffst[ch] = static_cast<int>(m_br.Read(4));
            b.fgaincod[ch] = static_cast<int>(m_br.Read(3));
        }
        if (m_hdr.lfeon) {
            b.fsnroffst[kLfeSlot] = static_cast<int>(m_br.Read(4));
            b.fgaincod[kLfeSlot] = static_cast<int>(m_br.Read(3));
        }
        b.snrSeen = true;
        changed = true;
    } else if (block == 0) {
        return false;
    }

    if (b.cplinu) {
        if (m_br.Read(1)) {  // cplleake
            b.cplfleak = (static_cast<int>(m_br.Read(3)) << 8) + 768;
            b.cplsleak = (static_cast<int>(m_br.Read(3)) << 8) + 768;
            b.leakSeen = true;
            b.baChanged[kCplSlot] = true;
        } else if (block == 0 || !b.leakSeen) {
            return false;
        }
    }

    if (m_br.Read(1)) {  // deltbaie
        int mode[kSlots] = {};
        if (b.cplinu) mode[kCplSlot] = static_cast<int>(m_br.Read(2));
        for (int ch = 0; ch < nfch; ++ch) mode[ch] = static_cast<int>(m_br.Read(2));
        for (int slot = 0; slot < kLfeSlot; ++slot) {
            if (slot >= nfch && slot != kCplSlot) continue;
            if (slot == kCplSlot && !b.cplinu) continue;
            if (mode[slot] == 1) ReadDelta(m_br, b.delta[slot]);
            else if (mode[slot] >= 2) b.delta[slot].segments = 0;
        }
        changed = true;
    }

    if (changed)
        for (auto& c : b.baChanged) c = true;
    return !m_br.overrun();
}

void Ac3Core::ParseSkip() {
    if (m_br.Read(1)) m_br.Skip(static_cast<std::size_t>(m_br.Read(9)) * 8);
}

void Ac3Core::RunBitAllocation() {
    Ac3BlockState& b = m_blk;
    const int nfch = m_hdr.nfchans;

    bool allZero = b.csnroffst == 0;
    if (allZero) {
        for (int ch = 0; ch < nfch; ++ch) allZero = allZero && b.fsnroffst[ch] == 0;
        if (b.cplinu) allZero = allZero && b.fsnroffst[kCplSlot] == 0;
        if (m_hdr.lfeon) allZero = allZero && b.fsnroffst[kLfeSlot] == 0;
    }
    if (allZero) {
        for (auto& row : b.bap)
            for (auto& v : row) v = 0;
        for (auto& c : b.baChanged) c = false;
        return;
    }

    if (b.cplinu && b.baChanged[kCplSlot]) AllocateChannel(kCplSlot, b.cplstrt, b.cplend, b.cplfleak, b.cplsleak);
    for (int ch = 0; ch < nfch; ++ch)
        if (b.baChanged[ch]) AllocateChannel(ch, 0, b.endmant[ch], 0, 0);
    if (m_hdr.lfeon && b.baChanged[kLfeSlot]) AllocateChannel(kLfeSlot, 0, 7, 0, 0);
    for (auto& c : b.baChanged) c = false;
}

// The A/52 parametric bit allocation of one channel over bins [start, end).
void Ac3Core::AllocateChannel(int slot, int start, int end, int fastleak, int slowleak) {
    Ac3BlockState& b = m_blk;
    std::uint8_t* bap = b.bap[slot];
    for (int i = 0; i < 256; ++i) bap[i] = 0;
    if (end <= start) return;

    const std::int8_t* exps = b.exps[slot];
    const int sdecay = kSlowDecay[b.sdcycod];
    const int fdecay = kFastDecay[b.fdcycod];
    const int sgain = kSlowGain[b.sgaincod];
    const int dbknee = kDbPerBit[b.dbpbcod];
    const int floor = kFloor[b.floorcod];
    const int fgain = kFastGain[b.fgaincod[slot]];
    const int snroffset = (((b.csnroffst - 15) << 4) + b.fsnroffst[slot]) << 2;

    // psd[256] is a value far below any other: adding it changes nothing
    // (the larger wins and the table gives 0 for so large a difference).
    int psd[257];
    for (int bin = start; bin < end; ++bin) psd[bin] = 3072 - (exps[bin] << 7);
    psd[256] = kNeutralPsd;

    // Integrate the power spectral density over the bands. Each band sums
    // its bins in order, one chain per band; four bands run side by side so
    // that their chains overlap (a shorter band's lanes add the neutral
    // value).
    const int bndstrt = kBinToBand[start];
    const int bndend = kBinToBand[end - 1] + 1;
    int bndpsd[kBands + 1] = {};
    for (int k0 = bndstrt; k0 < bndend; k0 += 4) {
        int lo[4], hi[4], sum[4];
        int longest = 0;
        for (int i = 0; i < 4; ++i) {
            const int k = std::min(k0 + i, bndend - 1);
            lo[i] = std::max<int>(kBandStart[k], start);
            hi[i] = std::min(kBandStart[k] + kBandSize[k], end);
            sum[i] = psd[lo[i]];
            longest = std::max(longest, hi[i] - lo[i]);
        }
        for (int n = 1; n < longest; ++n)
            for (int i = 0; i < 4; ++i) sum[i] = LogAdd(sum[i], psd[lo[i] + n < hi[i] ? lo[i] + n : 256]);
        for (int i = 0; i < 4 && k0 + i < bndend; ++i) bndpsd[k0 + i] = sum[i];
    }

    // Excitation.
    int excite[kBands] = {};
    int begin;
    if (bndstrt == 0) {
        int lowcomp = LowComp(0, bndpsd[0], bndpsd[1], 0);
        excite[0] = bndpsd[0] - fgain - lowcomp;
        lowcomp = LowComp(lowcomp, bndpsd[1], bndpsd[2], 1);
        excite[1] = bndpsd[1] - fgain - lowcomp;
        begin = 7;
        for (int bin = 2; bin < 7; ++bin) {
            if (bndend != 7 || bin != 6) lowcomp = LowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = bndpsd[bin] - fgain;
            slowleak = bndpsd[bin] - sgain;
            excite[bin] = fastleak - lowcomp;
            if ((bndend != 7 || bin != 6) && bndpsd[bin] <= bndpsd[bin + 1]) {
                begin = bin + 1;
                break;
            }
        }
        for (int bin = begin; bin < std::min(bndend, 22); ++bin) {
            if (bndend != 7 || bin != 6) lowcomp = LowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
            slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
            excite[bin] = std::max(fastleak - lowcomp, slowleak);
        }
        begin = 22;
    } else {
        begin = bndstrt;
    }
    for (int bin = begin; bin < bndend; ++bin) {
        fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
        slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
        excite[bin] = std::max(fastleak, slowleak);
    }

    // Masking curve.
    int mask[kBands] = {};
    const std::int16_t* hth = kHearingThreshold[m_hdr.fscod];
    for (int bin = bndstrt; bin < bndend; ++bin) {
        excite[bin] += std::max(dbknee - bndpsd[bin], 0) >> 2;
        mask[bin] = std::max(excite[bin], static_cast<int>(hth[bin]));
    }

    // Delta bit allocation.
    const Ac3DeltaAlloc& d = b.delta[slot];
    int band = 0;
    for (int s = 0; s < d.segments; ++s) {
        band += d.offset[s];
        int delta = d.value[s] >= 4 ? (d.value[s] - 3) << 7 : (d.value[s] - 4) << 7;
        for (int n = 0; n < d.length[s] && band < kBands; ++n, ++band)
            if (band >= bndstrt && band < bndend) mask[band] += delta;
        if (band >= kBands) break;
    }

    // Bap from the masked power. As psd = 3072 - 128 e, the table address
    // (psd - m) >> 5 is (3072 - m) >> 5, one value per band, less 4 e; the
    // band's value is clamped where every exponent gives the same bap.
    int i = start;
    int k = bndstrt;
    int lastbin;
    do {
        lastbin = std::min(kBandStart[k] + kBandSize[k], end);
        int m = std::max(mask[k] - snroffset - floor, 0);
        m = (m & 0x1FE0) + floor;
        const std::uint8_t* byExponent = kBapByAddress.v + kBapAddressBias + std::clamp((3072 - m) >> 5, 0, kMaxBandAddress);
        for (; i < lastbin; ++i) bap[i] = byExponent[-4 * exps[i]];
        ++k;
    } while (end > lastbin);
}

}  // namespace chorus
