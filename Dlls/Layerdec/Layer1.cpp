// Layer I: up to three frames per call (1152 sample frames), the third
// closing a multichannel block whose data fill the three frames' ends.
#include <algorithm>

#include "Layer12.h"
#include "MpegHeader.h"

namespace layerdec {
namespace {

// Decodes one Layer I frame's audio data into slots [12 f, 12 f + 12);
// returns the bit position where the audio data ended.
std::size_t decode_frame(const std::uint8_t* frame, const Layer12Header& hd, int f, AllocationInfo& info,
                         int (*alloc_out)[32], SampleStore& store) {
    const Layer12Tables& t = layer12_tables();
    SegmentReader bits(frame, static_cast<std::size_t>(hd.frame_length), 32);
    if (hd.protection) bits.read(16);
    const int channels = hd.channels;
    const int bound = channels == 2 ? hd.bound : 32;
    int alloc[2][32] = {};
    int scf[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels; ++ch) alloc[ch][sb] = static_cast<int>(bits.read(4));
        } else {
            const int a = static_cast<int>(bits.read(4));
            for (int ch = 0; ch < channels; ++ch) alloc[ch][sb] = a;
        }
    }
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < channels; ++ch) {
            if (alloc[ch][sb] == 15) alloc[ch][sb] = 0;  // forbidden value: nothing decoded
            scf[ch][sb] = alloc[ch][sb] ? static_cast<int>(bits.read(6)) : 63;
        }
    for (int slot = 0; slot < 12; ++slot) {
        auto out = [&](int ch, int sb) -> float& { return store.at(12 * f + slot, ch, sb); };
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int a = alloc[ch][sb];
                    out(ch, sb) = static_cast<float>(
                        a ? (static_cast<int>(bits.read(a + 1)) - (1 << a) + 1) * t.step[a + 1][scf[ch][sb]] : 0);
                }
            } else {
                const int a = alloc[0][sb];
                const int code = a ? static_cast<int>(bits.read(a + 1)) - (1 << a) + 1 : 0;
                for (int ch = 0; ch < channels; ++ch)
                    out(ch, sb) = static_cast<float>(a ? code * t.step[a + 1][scf[ch][sb]] : 0);
            }
        }
    }
    for (int ch = 0; ch < channels; ++ch)
        for (int sb = 0; sb < 32; ++sb) {
            info.alloc[ch][sb] = alloc[ch][sb];
            if (alloc_out[ch][sb] == 0) alloc_out[ch][sb] = alloc[ch][sb];
        }
    return std::min(bits.bit_position(), static_cast<std::size_t>(hd.frame_length) * 8);
}

}  // namespace

int decode_layer1(const std::uint8_t* frame, std::size_t available, const OutputLayout& layout, std::int16_t* pcm) {
    Layer12State& st = layer12_state();
    // The first non-zero allocation of the three frames, per channel and subband.
    int base_alloc[2][32] = {};
    ChainedReader mc;
    const std::uint8_t* at = frame;
    std::size_t used = 0;
    int frames = 0;
    for (; frames < 3; ++frames) {
        if (frames > 0) {
            // A following frame counts only when the caller handed all of it.
            if (used + 4 > available) break;
            Layer12Header next = st.header;
            if (!parse_layer12_header(load_be32(at), next)) break;
            if (next.layer != 1) return 0;
            if (used + static_cast<std::size_t>(next.frame_length) > available) break;
            st.header = next;
        }
        const Layer12Header& hd = st.header;
        if (hd.frame_length < 4) break;
        const std::size_t audio_end = decode_frame(at, hd, frames, st.info, base_alloc, st.samples);
        // The last bit of each frame's segment is not used by the extension.
        mc.add_segment(at, audio_end, static_cast<std::size_t>(hd.frame_length) * 8 - 1);
        used += static_cast<std::size_t>(hd.frame_length);
        at = frame + used;
    }
    if (frames == 0) return 0;
    int configuration = st.header.channels == 1 ? 1 : 2;
    if (frames == 3 && st.header.channels == 2) {
        const McResult r = decode_multichannel(mc, st.header, st, base_alloc);
        if (r.applied) configuration = r.configuration;
    }
    write_layer12_output(st, layout, configuration, 12 * frames, pcm);
    return 384 * frames;
}

}  // namespace layerdec
