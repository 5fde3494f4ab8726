// Layers I and II output: downmix of the decoded channels to two, then
// double-precision synthesis into the caller's interleaved layout.
#include <cstring>

#include "Layer12.h"

namespace layerdec {
namespace {

constexpr double kDownmixWeight = 0.6142059706452162;   // w

// Adds the multichannel channels into L and R; the gain g is applied by the
// synthesis window.
void downmix(SampleStore& store, int configuration, int slots) {
    const double w = kDownmixWeight;
    if (configuration < 3) return;
    for (int slot = 0; slot < slots; ++slot) {
        double (*c)[32] = store.s[slot];
        for (int sb = 0; sb < 32; ++sb) {
            double left = c[0][sb], right = c[1][sb];
            switch (configuration) {
                case 3: case 4: left += w * c[2][sb]; right += w * c[2][sb]; break;
                case 5: left += w * (c[2][sb] + c[3][sb]); right += w * (c[2][sb] + c[3][sb]); break;
                case 6: left += w * c[2][sb]; right += w * c[3][sb]; break;
                case 7: left += w * (c[2][sb] + c[3][sb]); right += w * (c[2][sb] + c[4][sb]); break;
                default: break;
            }
            c[0][sb] = left;
            c[1][sb] = right;
        }
    }
}

}  // namespace

void write_layer12_output(Layer12State& st, const OutputLayout& layout, int configuration, int slots,
                          std::int16_t* pcm) {
    const bool mono_stream = st.header.channels == 1;
    // A one-channel stream is synthesised unscaled, every other one with g.
    const SynthesisTables<double>& tables =
        mono_stream ? layer12_tables().synthesis : layer12_tables().synthesis_downmix;
    const int n = layout.channels();
    std::memset(pcm, 0, sizeof(std::int16_t) * 32 * static_cast<std::size_t>(slots) * static_cast<std::size_t>(n));
    SampleStore& store = st.samples;
    std::int16_t scratch[32];
    if (!mono_stream) downmix(store, configuration, slots);
    if (!mono_stream && layout.one_channel())
        for (int slot = 0; slot < slots; ++slot)
            for (int sb = 0; sb < 32; ++sb) store.s[slot][0][sb] = 0.5 * (store.s[slot][0][sb] + store.s[slot][1][sb]);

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
    for (int slot = 0; slot < slots; ++slot) {
        std::int16_t* frame = pcm + static_cast<std::ptrdiff_t>(slot) * 32 * n;
        if (outputs == 2) {
            std::int16_t scratch1[32];
            // A dropped channel is still synthesised (its history goes on).
            synthesise_slot_pair(tables, st.synthesis[0], st.synthesis[1], store.s[slot][0], store.s[slot][1],
                                 position[0] >= 0 ? frame + position[0] : scratch, position[0] >= 0 ? n : 1,
                                 position[1] >= 0 ? frame + position[1] : scratch1, position[1] >= 0 ? n : 1);
            continue;
        }
        for (int ch = 0; ch < outputs; ++ch) {
            if (position[ch] >= 0)
                synthesise_slot(tables, st.synthesis[ch], store.s[slot][ch], frame + position[ch], n);
            else
                synthesise_slot(tables, st.synthesis[ch], store.s[slot][ch], scratch, 1);
        }
        if (copy_to >= 0)
            for (int j = 0; j < 32; ++j) frame[j * n + copy_to] = frame[j * n + position[0]];
    }
}

}  // namespace layerdec
