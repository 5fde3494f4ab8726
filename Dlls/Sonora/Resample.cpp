/*
 * Thins interleaved 16-bit audio by moving each kept frame down over the dropped ones, without
 * filtering.
 */
#include "Resample.h"

#include <cstring>

namespace sonora {

std::size_t resample_48_to_32(const std::int16_t* in, std::size_t frames, unsigned channels,
                              std::int16_t* out, unsigned& phase) {
    std::size_t written = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const unsigned current = phase;
        phase = (phase + 1) % 3;
        if (current == 0) continue;
        // Source and target may overlap; `written` never exceeds `f`, so no unread frame is
        // overwritten.
        std::memmove(out + written * channels, in + f * channels, channels * sizeof(std::int16_t));
        ++written;
    }
    return written;
}

}  // namespace sonora
