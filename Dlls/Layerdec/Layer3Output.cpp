// Layer III output: polyphase synthesis of one granule into the caller's
// interleaved layout.
#include <cstring>

#include "Layer3Output.h"

namespace layerdec {

void write_layer3_granule(Layer3State& st, const OutputLayout& layout, int outputs, std::int16_t* pcm) {
    const SynthesisTables<float>& tables = layer3_tables().synthesis;
    const int n = layout.channels();
    std::memset(pcm, 0, sizeof(std::int16_t) * 576 * static_cast<std::size_t>(n));
    std::int16_t scratch[32];

    int position[2] = {-1, -1};
    int copy_to = -1;  // a one-channel stream also fills the right position
    if (outputs == 1) {
        position[0] = layout.one_channel() ? layout.mono_position() : layout.left_position();
        if (!layout.one_channel()) {
            copy_to = layout.right_position();
            if (position[0] < 0) position[0] = copy_to, copy_to = -1;
        }
    } else {
        position[0] = layout.left_position();
        position[1] = layout.right_position();
    }
    for (int slot = 0; slot < 18; ++slot) {
        std::int16_t* frame = pcm + static_cast<std::ptrdiff_t>(slot) * 32 * n;
        for (int ch = 0; ch < outputs; ++ch) {
            if (position[ch] >= 0)
                synthesise_slot(tables, st.synthesis[ch], st.slots[ch][slot], frame + position[ch], n);
            else
                synthesise_slot(tables, st.synthesis[ch], st.slots[ch][slot], scratch, 1);
        }
        if (copy_to >= 0 && position[0] >= 0)
            for (int j = 0; j < 32; ++j) frame[j * n + copy_to] = frame[j * n + position[0]];
    }
}

}  // namespace layerdec
