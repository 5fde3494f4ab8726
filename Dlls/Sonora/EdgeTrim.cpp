#include "EdgeTrim.h"

#include <algorithm>
#include <cstring>

namespace sonora {

std::size_t EdgeTrim::apply(std::vector<std::int16_t>& pcm, std::size_t frames, int channels) {
    const auto width = static_cast<std::size_t>(std::max(channels, 1));
    frames = std::min(frames, pcm.size() / width);
    const std::size_t dropped = std::min<std::size_t>(frames, m_start_left);
    m_start_left -= static_cast<std::uint32_t>(dropped);
    frames -= dropped;
    if (dropped > 0 && frames > 0) std::memmove(pcm.data(), pcm.data() + dropped * width, frames * width * sizeof(std::int16_t));
    // Held frames of another layout are no sound of this one.
    if (static_cast<std::size_t>(m_held_channels) != width) m_held.clear();
    m_held_channels = static_cast<int>(width);
    if (m_end == 0 && m_held.empty()) return frames;
    const std::size_t held = m_held.size() / width;
    const std::size_t total = held + frames;
    if (pcm.size() < total * width) pcm.resize(total * width);
    // The held frames go in front of the new ones; the last m_end of all are held again.
    if (held > 0) {
        std::memmove(pcm.data() + held * width, pcm.data(), frames * width * sizeof(std::int16_t));
        std::memcpy(pcm.data(), m_held.data(), held * width * sizeof(std::int16_t));
    }
    const std::size_t keep = std::min<std::size_t>(total, m_end);
    const std::size_t now = total - keep;
    m_held.assign(pcm.begin() + static_cast<std::ptrdiff_t>(now * width),
                  pcm.begin() + static_cast<std::ptrdiff_t>(total * width));
    return now;
}

}  // namespace sonora
