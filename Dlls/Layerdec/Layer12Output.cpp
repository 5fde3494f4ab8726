// Layers I and II output: downmix of the decoded channels to two, then
// single-precision synthesis into the caller's interleaved layout.
#include <cstring>

#include "Layer12.h"

namespace layerdec {
namespace {

constexpr double kDownmixWeight = 0.6142059706452162;   // w

// Adds the multichannel channels into L and R; the gain g is applied by the
// synthesis window.
void downmix(SampleStore& store, int configuration, int slots) {
    const float w = static_cast<float>(kDownmixWeight);
    if (configuration < 3) return;
    for (int sb = 0; sb < 32; ++sb) {
        float* left = store.s[0][sb];
        float* right = store.s[1][sb];
        const float* c2 = store.s[2][sb];
        const float* c3 = store.s[3][sb];
        const float* c4 = store.s[4][sb];
        for (int slot = 0; slot < slots; ++slot) {
            switch (configuration) {
                case 3: case 4: left[slot] += w * c2[slot]; right[slot] += w * c2[slot]; break;
                case 5: left[slot] += w * (c2[slot] + c3[slot]); right[slot] += w * (c2[slot] + c3[slot]); break;
                case 6: left[slot] += w * c2[slot]; right[slot] += w * c3[slot]; break;
                case 7: left[slot] += w * (c2[slot] + c3[slot]); right[slot] += w * (c2[slot] + c4[slot]); break;
                default: break;
            }
        }
    }
}

}  // namespace

void write_layer12_output(Layer12State& st, const OutputLayout& layout, int configuration, int slots,
                          std::int16_t* pcm) {
    const bool mono_stream = st.header.channels == 1;
    // A one-channel stream copied to two outputs is synthesised unscaled;
    // every other output, a one-channel stream on a one-channel output
    // included, carries the downmix gain g.
    const bool unscaled = mono_stream && !layout.one_channel();
    const SynthesisTables& tables = unscaled ? layer12_tables().synthesis : layer12_tables().synthesis_downmix;
    const int n = layout.channels();
    SampleStore& store = st.samples;
    if (!mono_stream) downmix(store, configuration, slots);
    if (!mono_stream && layout.one_channel())
        for (int sb = 0; sb < 32; ++sb)
            for (int slot = 0; slot < slots; ++slot)
                store.s[0][sb][slot] = 0.5f * (store.s[0][sb][slot] + store.s[1][sb][slot]);

    const bool single = mono_stream || layout.one_channel();
    int position[2] = {-1, -1};
    int copy_to = -1;
    if (single) {
        if (layout.one_channel()) {
            position[0] = layout.mono_position();
        } else {
            position[0] = layout.left_position();
            copy_to = layout.right_position();
            if (position[0] < 0) position[0] = copy_to, copy_to = -1;
        }
    } else {
        position[0] = layout.left_position();
        position[1] = layout.right_position();
    }
    const int outputs = single ? 1 : 2;
    const int count = 32 * slots;
    const int written[2] = {position[0], outputs == 2 ? position[1] : copy_to};
    const bool full = n == 2 && written[0] >= 0 && written[1] >= 0 && written[0] != written[1];
    if (!full) std::memset(pcm, 0, sizeof(std::int16_t) * static_cast<std::size_t>(count) * static_cast<std::size_t>(n));

    // A dropped channel is still synthesised (its history goes on).
    alignas(32) std::int16_t mono[2][32 * kBlockStride];
    for (int ch = 0; ch < outputs; ++ch) synthesise_block(tables, st.synthesis[ch], store.s[ch][0], slots, mono[ch]);
    const std::int16_t* channels[2] = {mono[0], mono[1]};
    interleave_pcm(channels, position, outputs, count, pcm, n);
    if (copy_to >= 0)
        for (int i = 0; i < count; ++i) pcm[i * n + copy_to] = pcm[i * n + position[0]];
}

}  // namespace layerdec
