#pragma once
#include <cstddef>
#include <cstdint>

#include "Layer3.h"
#include "Output.h"

namespace layerdec {

enum class Layer3Result {
    Rejected,  // the header failed: nothing written
    Silent,    // no samples (broken data, resynchronisation): the frame's output zeroed
    Samples,
};

// Decodes one Layer III frame into `pcm`: 1152 (576 at the lower sampling
// frequencies) sample frames of layout.channels() values. At most
// `frame_bytes` bytes are read from `frame` (a frame of another layer read
// as Layer III may be shorter than Layer III's length).
Layer3Result decode_layer3_frame(const std::uint8_t* frame, std::size_t frame_bytes, const OutputLayout& layout,
                                 std::int16_t* pcm);

// Synthesises `slots` time slots (18 per granule, 36 at most) of `outputs`
// channels (1 or 2) into 32 x slots sample frames at `pcm`, placed by
// `layout`; other positions get 0.
void write_layer3_slots(Layer3State& st, const OutputLayout& layout, int outputs, int slots, std::int16_t* pcm);

}  // namespace layerdec
