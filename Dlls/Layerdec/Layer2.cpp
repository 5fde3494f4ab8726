// Layer II frame: allocation, scale factor selection, scale factors and
// the 12 granules, then the multichannel part that follows the audio data.
#include <array>
#include <cstring>

#include "Layer12.h"
#include "Layer2Samples.h"
#include "MpegHeader.h"

namespace layerdec {

namespace {

// The largest frame read through a padded copy (Layer II frames are at
// most 1729 bytes; free format may be longer and takes the checked path).
constexpr std::size_t kMaxPaddedFrame = 2048;

// Bits of the 12 granules of sample codes the allocation calls for.
std::size_t layer2_sample_bits(const AllocTable& table, int sblimit, int bound, int channels,
                               const AllocationInfo& info) {
    std::size_t per_granule = 0;
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            const QuantClass& q = table.classes[sb][info.alloc[ch][sb]];
            if (q.levels) per_granule += static_cast<std::size_t>(q.grouped ? q.bits : 3 * q.bits);
        }
    return 12 * per_granule;
}

// Scale factors of one subband and channel as the selection info gives them.
void read_scale_factors(SegmentReader& bits, int scfsi, int* scf) {
    switch (scfsi) {
        case 0:
            for (int k = 0; k < 3; ++k) scf[k] = static_cast<int>(bits.read(6));
            break;
        case 1:
            scf[0] = scf[1] = static_cast<int>(bits.read(6));
            scf[2] = static_cast<int>(bits.read(6));
            break;
        case 2:
            scf[0] = scf[1] = scf[2] = static_cast<int>(bits.read(6));
            break;
        default:
            scf[0] = static_cast<int>(bits.read(6));
            scf[1] = scf[2] = static_cast<int>(bits.read(6));
            break;
    }
}

// The 12 granules of sample codes when every code lies inside the reader's
// buffer: the same values as read_layer2_samples, with the coded subbands
// planned once per frame and the unallocated ones cleared once.
void read_layer2_samples_unchecked(UncheckedReader& bits, const AllocTable& table, int sblimit, int bound,
                                   int channels, const AllocationInfo& info, SampleStore& out) {
    const Layer12Tables& t = layer12_tables();
    struct Unit {
        float* dst[2];               // slot 0 of each target's row
        const double (*values)[3];   // grouped: the values of each code word; plain: null
        int bits;
        int targets;
        int offset;                  // plain: subtracted from each code
        int scf_channel[2];
        int sb;
    };
    Unit units[64];
    int count = 0;
    for (int sb = 0; sb < sblimit; ++sb) {
        const bool shared = sb >= bound && channels == 2;
        for (int ch = 0; ch < (shared ? 1 : channels); ++ch) {
            const QuantClass& q = table.classes[sb][info.alloc[ch][sb]];
            if (q.levels == 0) {
                for (int c = ch; c < (shared ? 2 : ch + 1); ++c) std::memset(out.s[c][sb], 0, 36 * sizeof(float));
                continue;
            }
            Unit& u = units[count++];
            u.dst[0] = out.s[ch][sb];
            u.dst[1] = out.s[1][sb];
            u.targets = shared ? 2 : 1;
            u.bits = q.bits;
            u.values = !q.grouped ? nullptr : q.levels == 3 ? t.degrouped3 : q.levels == 5 ? t.degrouped5 : t.degrouped9;
            u.offset = (1 << (q.bits - 1)) - 1;
            u.scf_channel[0] = ch;
            u.scf_channel[1] = shared ? 1 : ch;
            u.sb = sb;
        }
    }
    for (int part = 0; part < 3; ++part) {
        double factor[64][2];
        for (int i = 0; i < count; ++i) {
            const Unit& u = units[i];
            for (int c = 0; c < u.targets; ++c) {
                const int scf = info.scf[u.scf_channel[c]][u.sb][part];
                factor[i][c] = u.values ? t.scale[scf] : t.step[u.bits][scf];
            }
        }
        for (int slot = 12 * part; slot < 12 * part + 12; slot += 3) {
            for (int i = 0; i < count; ++i) {
                const Unit& u = units[i];
                if (u.values) {
                    const double* v = u.values[bits.read(u.bits)];
                    for (int c = 0; c < u.targets; ++c)
                        for (int k = 0; k < 3; ++k) u.dst[c][slot + k] = static_cast<float>(v[k] * factor[i][c]);
                } else {
                    std::uint32_t fields[3];
                    bits.read3(u.bits, fields);
                    int codes[3];
                    for (int k = 0; k < 3; ++k) codes[k] = static_cast<int>(fields[k]) - u.offset;
                    for (int c = 0; c < u.targets; ++c)
                        for (int k = 0; k < 3; ++k) u.dst[c][slot + k] = static_cast<float>(codes[k] * factor[i][c]);
                }
            }
        }
    }
}

}  // namespace

int decode_layer2(const std::uint8_t* frame, const OutputLayout& layout, std::int16_t* pcm) {
    Layer12State& st = layer12_state();
    const Layer12Header& hd = st.header;
    const auto length = static_cast<std::size_t>(hd.frame_length);
    SegmentReader bits(frame, length, 32);
    if (hd.protection) bits.read(16);  // CRC, not checked

    const AllocTable& table = layer2_alloc_table(hd.alloc_table);
    const int channels = hd.channels;
    const int sblimit = hd.sblimit;
    const int bound = hd.bound;
    AllocationInfo& info = st.info;
    for (int ch = 0; ch < 5; ++ch)
        for (int sb = 0; sb < 32; ++sb) {
            info.alloc[ch][sb] = 0;
            info.scfsi[ch][sb] = 0;
            info.scf[ch][sb][0] = info.scf[ch][sb][1] = info.scf[ch][sb][2] = 63;
        }
    for (int sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) info.alloc[ch][sb] = static_cast<int>(bits.read(table.nbal[sb]));
        } else {
            const int a = static_cast<int>(bits.read(table.nbal[sb]));
            for (int ch = 0; ch < channels; ++ch) info.alloc[ch][sb] = a;
        }
    }
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (info.alloc[ch][sb]) info.scfsi[ch][sb] = static_cast<int>(bits.read(2));
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (info.alloc[ch][sb]) read_scale_factors(bits, info.scfsi[ch][sb], info.scf[ch][sb]);

    const int sample_bound = channels == 2 ? bound : sblimit;
    // When every sample code lies inside the frame, a padded copy of the
    // frame is read without bounds checks.
    const std::size_t sample_bits = layer2_sample_bits(table, sblimit, sample_bound, channels, info);
    if (bits.bit_position() + sample_bits <= bits.bit_end() && length <= kMaxPaddedFrame) {
        std::array<std::uint8_t, kMaxPaddedFrame + 8> padded;
        std::memcpy(padded.data(), frame, length);
        std::memset(padded.data() + length, 0, 8);
        UncheckedReader fast(padded.data(), bits.bit_position());
        read_layer2_samples_unchecked(fast, table, sblimit, sample_bound, channels, info, st.samples);
        bits = SegmentReader(frame, length, fast.bit_position());
    } else {
        read_layer2_samples(bits, table, sblimit, sample_bound, 0, channels, info, st.samples);
    }
    st.samples.clear(0, channels, sblimit);

    int configuration = channels == 1 ? 1 : 2;
    if (channels == 2) {
        // The multichannel data, if any, fills what follows the audio data.
        ChainedReader mc;
        mc.add_segment(frame, std::min(bits.bit_position(), length * 8), length * 8);
        int base_alloc[2][32];
        for (int ch = 0; ch < 2; ++ch)
            for (int sb = 0; sb < 32; ++sb) base_alloc[ch][sb] = info.alloc[ch][sb];
        const McResult r = decode_multichannel(mc, hd, st, base_alloc);
        if (r.applied) configuration = r.configuration;
    }
    write_layer12_output(st, layout, configuration, 36, pcm);
    return 1152;
}

}  // namespace layerdec
