// Layer II frame: allocation, scale factor selection, scale factors and
// the 12 granules, then the multichannel part that follows the audio data.
#include "Layer12.h"
#include "Layer2Samples.h"
#include "MpegHeader.h"

namespace layerdec {

namespace {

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

    read_layer2_samples(bits, table, sblimit, channels == 2 ? bound : sblimit, 0, channels, info, st.samples);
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
