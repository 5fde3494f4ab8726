#pragma once
// What the DVD source's own data says, read from the 2048-byte packs it
// puts out: the number of buttons of the menu playing (from the
// navigation packs' highlight information) and the shape of each audio
// stream (channels, and bits per sample for linear PCM) from the stream's
// own headers. The source describes neither.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace graphrun {

inline constexpr std::size_t kDvdAudioStreams = 8;

struct AudioShape {
    std::int32_t channels = 0;  // 0: not known
    std::int32_t bits = 0;      // bits per sample of linear PCM, 0 otherwise
    bool operator==(const AudioShape&) const = default;
};

struct PackFacts {
    // Buttons of the menu the packs belong to (0: no highlight); nothing
    // when no navigation pack passed.
    std::optional<std::int32_t> buttonCount;
    // By the stream's number on the disc (0 to 7 of its coding's range);
    // nothing for a stream none of whose headers passed.
    std::array<std::optional<AudioShape>, kDvdAudioStreams> audio;
};

// Reads every whole pack in `data`; anything malformed is passed over.
PackFacts read_packs(const std::uint8_t* data, std::size_t size);

}  // namespace graphrun
