// Layer III output: polyphase synthesis of one granule into the caller's
// interleaved layout.
#include <cstring>

#include "Layer3Output.h"

namespace layerdec {

void write_layer3_slots(Layer3State& st, const OutputLayout& layout, int outputs, int slots, std::int16_t* pcm) {
    const SynthesisTables& tables = layer3_tables().synthesis;
    const int n = layout.channels();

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
    const int written[2] = {position[0], outputs == 2 ? position[1] : copy_to};
    const bool full = n == 2 && written[0] >= 0 && written[1] >= 0 && written[0] != written[1];
    const int count = 32 * slots;
    if (!full) std::memset(pcm, 0, sizeof(std::int16_t) * static_cast<std::size_t>(count) * static_cast<std::size_t>(n));

    // A dropped channel is still synthesised (its history goes on).
    alignas(32) std::int16_t mono[2][32 * kBlockStride];  // written in groups of 8 slots
    for (int ch = 0; ch < outputs; ++ch) synthesise_block(tables, st.synthesis[ch], st.slots[ch][0], slots, mono[ch]);
    const std::int16_t* channels[2] = {mono[0], mono[1]};
    interleave_pcm(channels, position, outputs, count, pcm, n);
    if (copy_to >= 0 && position[0] >= 0)
        for (int i = 0; i < count; ++i) pcm[i * n + copy_to] = pcm[i * n + position[0]];
}

}  // namespace layerdec
