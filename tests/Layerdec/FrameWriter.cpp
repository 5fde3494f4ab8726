#include "FrameWriter.h"

#include <algorithm>
#include <cmath>

namespace mpatest {

// Stores one bit per vector element, highest bit first, so size() is a bit position that set, flip
// and crc can use directly. Bits of value above the given width are dropped.
void BitWriter::put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) m_bits.push_back(static_cast<std::uint8_t>((value >> i) & 1));
}

void BitWriter::set(std::size_t at, std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) m_bits[at + static_cast<std::size_t>(i)] = (value >> (bits - 1 - i)) & 1;
}

std::uint32_t BitWriter::crc(const std::vector<std::pair<std::size_t, std::size_t>>& ranges) const {
    std::uint32_t r = 0xFFFF;
    // One register runs on through all the ranges, so a gap between them, such as the CRC field
    // itself, is simply left out.
    for (auto [a, b] : ranges)
        for (std::size_t i = a; i < b; ++i) {
            const std::uint32_t feedback = ((r >> 15) & 1) ^ m_bits[i];
            r = (r << 1) & 0xFFFF;
            if (feedback) r ^= 0x8005;
        }
    return r;
}

std::vector<std::uint8_t> BitWriter::bytes(std::size_t bytes) const {
    std::vector<std::uint8_t> out(bytes, 0);
    for (std::size_t i = 0; i < m_bits.size() && i / 8 < bytes; ++i)
        out[i / 8] |= static_cast<std::uint8_t>(m_bits[i] << (7 - (i % 8)));
    return out;
}

namespace {

// Scale factor index whose value 2^(1 - i/3) is the smallest not below `peak`.
int scale_index_for(double peak) {
    // Larger indices mean smaller factors, so the search starts at the small end. For a peak of
    // 0.2 the first loop stops at 10 (0.198), because index 9 already covers the peak, and the
    // second loop steps on to 9 (0.25). A peak of zero stays at 62.
    int i = 62;
    while (i > 0 && std::pow(2.0, 1.0 - (i - 1) / 3.0) < peak) --i;
    while (i > 0 && std::pow(2.0, 1.0 - i / 3.0) < peak) --i;
    return i;
}

}  // namespace

std::vector<std::uint8_t> write_layer1_stream(int frames, int mode, int mode_extension) {
    constexpr int kFrameBytes = 384;  // 12000 x 384 / 48000 x 4
    std::vector<std::uint8_t> out;
    // From this subband up both channels share one set of sample codes. Joint stereo with mode
    // extension 1 gives 8; the other modes get 32, so nothing is shared.
    const int bound = mode == 1 ? 4 * mode_extension + 4 : 32;
    for (int f = 0; f < frames; ++f) {
        BitWriter w;
        w.put(0xFFF, 12);
        w.put(1, 1);       // MPEG-1
        w.put(3, 2);       // Layer I
        w.put(1, 1);       // no CRC
        w.put(12, 4);      // 384 kbit/s
        w.put(1, 2);       // 48 kHz
        w.put(0, 2);       // padding, private
        w.put(static_cast<std::uint32_t>(mode), 2);
        w.put(static_cast<std::uint32_t>(mode_extension), 2);
        w.put(0, 4);
        // Allocation a (a + 1 bits a sample): more bits in the low subbands.
        int alloc[2][32] = {}, scf[2][32] = {};
        double sub[12][2][32] = {};
        for (int sb = 0; sb < 20; ++sb) {
            const int a = sb < 6 ? 6 : sb < 12 ? 3 : 1;
            for (int ch = 0; ch < 2; ++ch) {
                alloc[ch][sb] = a;
                const double level = (ch ? 0.12 : 0.2) / (1 + sb);  // peaks stay below full scale
                double peak = 0;
                for (int s = 0; s < 12; ++s) {
                    // The sample count runs on across frames, so each tone continues without a
                    // jump at a frame border.
                    const int n = 12 * f + s;
                    sub[s][ch][sb] = level * std::sin(0.05 * (sb + 1) * n + ch + 0.3 * sb);
                    peak = std::max(peak, std::fabs(sub[s][ch][sb]));
                }
                scf[ch][sb] = scale_index_for(peak);
            }
        }
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                w.put(static_cast<std::uint32_t>(alloc[0][sb]), 4);
                w.put(static_cast<std::uint32_t>(alloc[1][sb]), 4);
            } else {
                w.put(static_cast<std::uint32_t>(alloc[0][sb]), 4);
                // One allocation field serves both channels here. Each channel still has its own
                // scale factor, which the next loop sends wherever alloc is not zero.
                alloc[1][sb] = alloc[0][sb];
            }
        }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch)
                if (alloc[ch][sb]) w.put(static_cast<std::uint32_t>(scf[ch][sb]), 6);
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < (sb < bound ? 2 : 1); ++ch) {
                    const int a = alloc[ch][sb];
                    if (!a) continue;
                    const double unit = std::pow(2.0, 1.0 - scf[ch][sb] / 3.0);
                    const int steps = (1 << (a + 1)) - 1;
                    const double x = sub[s][ch][sb] / unit;  // -1 .. 1
                    int code = static_cast<int>(std::lround(x * (steps / 2.0))) + (1 << a) - 1;
                    code = std::clamp(code, 0, steps - 1);
                    w.put(static_cast<std::uint32_t>(code), a + 1);
                }
        const auto bytes = w.bytes(kFrameBytes);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

namespace {

// Table B.2a allocation rows for the subbands the writer uses (0-7).
int levels_of(int sb, int alloc) {
    static constexpr int kLow[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    static constexpr int kMid[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
    return sb < 3 ? kLow[alloc] : kMid[alloc];
}
int nbal_of(int sb) { return sb < 11 ? 4 : sb < 23 ? 3 : 2; }

constexpr int kSignalBands = 8;
// This choice avoids the classes of 3, 5 and 9 levels, whose samples Layer II packs three to a
// code word, so put_samples can write each code separately.
constexpr int kSignalAlloc = 5;  // 63 levels below subband 3, 15 above
// The factor is 2^(1 - 14/3), about 0.079, so eight subbands with peaks of 0.9 add up to at most
// about 0.57.
constexpr int kSignalScf = 14;  // 8 subbands stay below full scale

// The test signal's code of granule `gr`, sample k of subband sb.
int signal_code(int sb, int gr, int k, int phase) {
    const int levels = levels_of(sb, kSignalAlloc);
    // A frame holds 12 x 3 = 36 samples per subband, so raising phase by one continues the tone
    // where the frame before ended.
    const double x = 0.9 * std::sin(0.11 * (sb + 1) * (3 * gr + k + 36 * phase) + sb);
    return std::clamp(static_cast<int>(std::lround(x * (levels - 1) / 2.0)) + (levels - 1) / 2, 0, levels - 1);
}

// Allocation, scfsi, scale factors and samples of `channels` channels that
// all carry the signal (or nothing).
void put_channels_side(BitWriter& w, int channels, bool signal, int sblimit) {
    for (int sb = 0; sb < sblimit; ++sb)
        for (int c = 0; c < channels; ++c) w.put(signal && sb < kSignalBands ? kSignalAlloc : 0, nbal_of(sb));
}

void put_scfsi(BitWriter& w, int channels, bool signal) {
    // A subband without allocation has no scfsi field, so a silent channel must add no bits here.
    // Scale factors and samples follow the same rule.
    if (!signal) return;
    for (int sb = 0; sb < kSignalBands; ++sb)
        for (int c = 0; c < channels; ++c) w.put(2, 2);  // one scale factor for the frame
}

void put_scale_factors(BitWriter& w, int channels, bool signal, int scf = kSignalScf) {
    if (!signal) return;
    for (int sb = 0; sb < kSignalBands; ++sb)
        for (int c = 0; c < channels; ++c) w.put(static_cast<std::uint32_t>(scf), 6);
}

void put_samples(BitWriter& w, const bool* carries, int channels, int phase) {
    for (int gr = 0; gr < 12; ++gr)
        for (int sb = 0; sb < kSignalBands; ++sb)
            for (int c = 0; c < channels; ++c) {
                if (!carries[c]) continue;
                const int levels = levels_of(sb, kSignalAlloc);
                int bits = 0;
                while ((1 << bits) - 1 < levels) ++bits;
                for (int k = 0; k < 3; ++k) w.put(static_cast<std::uint32_t>(signal_code(sb, gr, k, phase)), bits);
            }
}

}  // namespace

std::vector<std::uint8_t> write_layer2_frame(const Layer2McFrame& plan) {
    constexpr int kFrameBytes = 1152;  // 144000 x 384 / 48000
    constexpr int kSblimit = 27;       // table B.2a
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(1, 1);
    w.put(2, 2);   // Layer II
    w.put(1, 1);   // no CRC
    w.put(14, 4);  // 384 kbit/s
    w.put(1, 2);   // 48 kHz
    w.put(0, 2);
    w.put(0, 2);   // stereo
    w.put(0, 2);
    w.put(0, 4);
    put_channels_side(w, 2, plan.base_signal, kSblimit);
    put_scfsi(w, 2, plan.base_signal);
    put_scale_factors(w, 2, plan.base_signal, plan.base_scf >= 0 ? plan.base_scf : kSignalScf);
    const bool base[2] = {plan.base_signal, plan.base_signal};
    put_samples(w, base, 2, plan.phase);
    if (!plan.multichannel) return w.bytes(kFrameBytes);

    // 3/2 extension, no LFE, tc_allocation 0, no crosstalk or prediction.
    const std::size_t start = w.size();
    w.put(0, 1);  // ext_bit_stream_present
    w.put(1, 2);  // centre
    w.put(2, 2);  // surround: Ls, Rs
    w.put(plan.lfe ? 1 : 0, 1);  // lfe
    w.put(0, 1);  // audio_mix
    w.put(static_cast<std::uint32_t>(plan.dematrix_procedure), 2);
    w.put(0, 3);  // no_of_multi_lingual_ch
    w.put(0, 4);
    // The CRC also covers fields that come after it, so zeros hold its place until those are
    // written.
    const std::size_t crc_at = w.size();
    w.put(0, 16);
    w.put(1, 1);  // tc_sbgr_select
    w.put(plan.rs_from_base ? 1 : 0, 1);  // dyn_cross_on
    w.put(0, 1);  // mc_prediction_on
    w.put(0, 3);  // tc_allocation for all groups
    if (plan.rs_from_base) {
        w.put(0, 1);  // dyn_cross_LR
        for (int g = 0; g < 12; ++g) w.put(1, 4);  // "T2 T3 -": T4 (Rs) not sent
    }
    constexpr int kLfeAlloc = 5;
    if (plan.lfe) w.put(kLfeAlloc, 4);
    // Allocation (C carries the signal, Ls and Rs nothing; a crosstalked Rs
    // takes R's allocation and sends none), scfsi.
    for (int sb = 0; sb < kSblimit; ++sb)
        for (int t = 0; t < 3; ++t) {
            if (t == 2 && plan.rs_from_base) continue;
            w.put(t == 0 && plan.centre_signal && sb < kSignalBands ? kSignalAlloc : 0, nbal_of(sb));
        }
    // Rs inherits R's allocation, so it has scfsi and scale factors just when the base channels
    // carry the signal. Leaving them out would shift the fields that follow.
    const bool rs_allocated = plan.rs_from_base && plan.base_signal;
    for (int sb = 0; sb < kSignalBands; ++sb) {
        if (plan.centre_signal) w.put(2, 2);
        if (rs_allocated) w.put(2, 2);
    }
    // The CRC protects allocation and scfsi but not scale factors or samples, so its range ends
    // here.
    const std::size_t crc_end = w.size();
    for (int sb = 0; sb < kSignalBands; ++sb) {
        if (plan.centre_signal) w.put(kSignalScf, 6);
        if (rs_allocated) w.put(kSignalScf, 6);
    }
    if (plan.lfe) w.put(20, 6);  // LFE scale factor
    // Only the centre can send samples: Ls has no allocation, and Rs is either unallocated or
    // reproduced from R.
    const bool mc[1] = {plan.centre_signal};
    if (plan.lfe) {
        // Each granule: the LFE sample (allocation + 1 bits), then the subbands.
        for (int gr = 0; gr < 12; ++gr) {
            w.put(static_cast<std::uint32_t>(gr * 5 + 3), kLfeAlloc + 1);
            for (int sb = 0; sb < kSignalBands; ++sb) {
                if (!plan.centre_signal) continue;
                const int levels = levels_of(sb, kSignalAlloc);
                int bits = 0;
                while ((1 << bits) - 1 < levels) ++bits;
                for (int k = 0; k < 3; ++k) w.put(static_cast<std::uint32_t>(signal_code(sb, gr, k, plan.phase)), bits);
            }
        }
    } else {
        put_samples(w, mc, 1, plan.phase);
    }
    w.set(crc_at, w.crc({{start, crc_at}, {crc_at + 16, crc_end}}), 16);
    // The flip must follow the CRC calculation, or the checksum would match the damaged bits. Bits
    // 16 to 31 of the extension are the CRC field itself; a flip from crc_end on lands where the
    // CRC does not look.
    if (plan.corrupt_bit >= 0) w.flip(start + static_cast<std::size_t>(plan.corrupt_bit));
    return w.bytes(kFrameBytes);
}

}  // namespace mpatest
