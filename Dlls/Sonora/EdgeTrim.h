#pragma once
// Sample frames left out at the edges of a stream's decoded sound: a count
// dropped from the start (once), and a count held back at the end of
// everything decoded so far, played only when more sound follows, so that
// what is held when the stream ends is never played. An encoder's delay
// and padding go so.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonora {

class EdgeTrim {
public:
    void set_start(std::uint32_t frames) { m_start_left = frames; }
    void set_end(std::uint32_t frames) { m_end = frames; }
    // A new stream: nothing held back from the last one.
    void forget_held() { m_held.clear(); }

    // Takes `frames` sample frames of `channels` channels at the front of
    // `pcm` (which it may enlarge) and leaves there the frames to play now;
    // answers their count.
    std::size_t apply(std::vector<std::int16_t>& pcm, std::size_t frames, int channels);

private:
    std::uint32_t m_start_left = 0;
    std::uint32_t m_end = 0;
    int m_held_channels = 0;
    std::vector<std::int16_t> m_held;
};

}  // namespace sonora
