// Layer III scale factors: MPEG-1 with scale factor selection information,
// and the partitioned form of the lower sampling frequencies.
#include "Layer3.h"
#include "Layer3Tables.h"

namespace layerdec {
namespace {

// Reads the fields in stream order, with the three windows interleaved inside each short band.
// slen1 is the width for the lower bands and slen2 for the upper ones. Long band 21 and short band
// 12 have no field and keep what the caller's reset left there.
void read_mpeg1(MainDataReader& bits, const SideInfo& side, int granule, int ch, ScaleFactors& sf,
                const ScaleFactors& sf_gr0) {
    const GranuleChannel& g = side.gr[granule][ch];
    const int slen1 = kSlen1[g.scalefac_compress];
    const int slen2 = kSlen2[g.scalefac_compress];
    sf.preflag = g.preflag;
    if (g.window_switching && g.block_type == 2) {
        int first_short = 0;
        if (g.mixed_block) {
            // In a mixed block, eight long bands take the place of short bands 0 to 2, so the
            // short ones start at 3.
            for (int b = 0; b < 8; ++b) sf.l[b] = static_cast<std::uint8_t>(bits.read(slen1));
            first_short = 3;
        }
        for (int b = first_short; b < 12; ++b)
            for (int w = 0; w < 3; ++w) sf.s[b][w] = static_cast<std::uint8_t>(bits.read(b < 6 ? slen1 : slen2));
    } else {
        static constexpr int kGroupStart[5] = {0, 6, 11, 16, 21};
        for (int group = 0; group < 4; ++group) {
            const int slen = group < 2 ? slen1 : slen2;
            // A reused group takes no bits from the stream; reading it anyway would shift every
            // later field. The flags count only in granule 1.
            const bool reuse = granule == 1 && side.scfsi[ch][group];
            for (int b = kGroupStart[group]; b < kGroupStart[group + 1]; ++b)
                sf.l[b] = reuse ? sf_gr0.l[b] : static_cast<std::uint8_t>(bits.read(slen));
        }
    }
    // stereo_process skips a band whose intensity position equals its limit, which here is 7 for
    // every band.
    for (auto& limit : sf.l_is_limit) limit = 7;
    for (auto& limit : sf.s_is_limit) limit = 7;
}

// Splits scalefac_compress into field widths by division and remainder; the range it falls in also
// picks the table of partition sizes.
void read_lsf(MainDataReader& bits, const Layer3Header& hd, const GranuleChannel& g, int ch, ScaleFactors& sf) {
    int slen[4] = {};
    int table = 0;
    sf.preflag = 0;
    const int sfc = g.scalefac_compress;
    if ((hd.mode_extension & 1) && ch == 1) {
        // The low bit is the intensity scale, the rest encodes the widths: 201 gives isc 100 and
        // scale 1, then widths 2, 4 and 4.
        const int isc = sfc >> 1;
        sf.intensity_scale = sfc & 1;
        if (isc < 180) {
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = isc % 6;
            table = 3;
        } else if (isc < 244) {
            const int v = isc - 180;
            slen[0] = (v & 63) >> 4, slen[1] = (v & 15) >> 2, slen[2] = v & 3;
            table = 4;
        } else {
            const int v = isc - 244;
            slen[0] = v / 3, slen[1] = v % 3;
            table = 5;
        }
    } else if (sfc < 400) {
        // For example, 100 gives 6 and 4 from the shift and mask, so the widths are 1, 1, 1 and 0.
        slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
        table = 0;
    } else if (sfc < 500) {
        const int v = sfc - 400;
        slen[0] = (v >> 2) / 5, slen[1] = (v >> 2) % 5, slen[2] = v & 3;
        table = 1;
    } else {
        const int v = sfc - 500;
        slen[0] = v / 3, slen[1] = v % 3;
        table = 2;
        sf.preflag = 1;
    }
    const bool is_short = g.window_switching && g.block_type == 2;
    const int kind = is_short ? (g.mixed_block ? 2 : 1) : 0;
    int unit = 0;
    for (int p = 0; p < 4; ++p) {
        const int count = kLsfPartitionBands[table][kind][p];
        // The largest value the width can hold, 7 for 3 bits, marks a band without an intensity
        // position.
        const auto limit = static_cast<std::uint8_t>((1 << slen[p]) - 1);
        for (int i = 0; i < count; ++i, ++unit) {
            const auto value = static_cast<std::uint8_t>(bits.read(slen[p]));
            if (kind == 0) {
                if (unit < 22) sf.l[unit] = value, sf.l_is_limit[unit] = limit;
            } else if (kind == 2 && unit < 6) {
                sf.l[unit] = value, sf.l_is_limit[unit] = limit;
            } else {
                // The first short unit, 6, becomes 9: band 3, window 0.
                const int u = kind == 2 ? unit - 6 + 9 : unit;  // mixed: short bands from 3
                const int band = u / 3;
                if (band < 13) sf.s[band][u % 3] = value, sf.s_is_limit[band] = limit;
            }
        }
    }
}

}  // namespace

void read_scale_factors(MainDataReader& bits, const Layer3Header& hd, const SideInfo& side, int granule, int ch,
                        ScaleFactors& sf, ScaleFactors& sf_gr0) {
    // Copied before the reset, so granule 0's values survive even if sf and sf_gr0 are the same
    // object.
    const ScaleFactors previous = sf_gr0;
    sf = ScaleFactors{};
    if (hd.lsf)
        read_lsf(bits, hd, side.gr[granule][ch], ch, sf);
    else
        read_mpeg1(bits, side, granule, ch, sf, previous);
}

}  // namespace layerdec
