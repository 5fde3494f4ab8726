#pragma once
#include <cstdint>

// MPEG audio frame header words: the sync tests and the standard tables
// every layer shares.
namespace layerdec {

// Reads a big-endian 32-bit word.
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline constexpr std::uint32_t layer_bits(std::uint32_t h) { return (h >> 17) & 3; }
inline constexpr std::uint32_t bitrate_index(std::uint32_t h) { return (h >> 12) & 15; }
inline constexpr std::uint32_t frequency_index(std::uint32_t h) { return (h >> 10) & 3; }

// 11-bit sync (so the lowest Layer III rates pass), a layer, a bit rate index
// other than 15 and a sampling frequency index other than 3.
inline constexpr bool passes_loose_test(std::uint32_t h) {
    return (h & 0xFFE00000u) == 0xFFE00000u && layer_bits(h) != 0 && bitrate_index(h) != 15 &&
           frequency_index(h) != 3;
}

// As the loose test, with the full 12-bit sync word 0xFFF.
inline constexpr bool passes_strict_test(std::uint32_t h) {
    return (h & 0xFFF00000u) == 0xFFF00000u && passes_loose_test(h);
}

// The layer (1-3) a header word names.
inline constexpr int layer_of(std::uint32_t h) { return 4 - static_cast<int>(layer_bits(h)); }

// Bit rate in kbit/s by [lower sampling frequencies][layer - 1][index].
inline constexpr std::uint16_t kBitrateKbps[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

// Sampling frequencies in Hz: MPEG-1 0-2, MPEG-2 3-5, the lowest rates 6-8.
inline constexpr int kSampleRateHz[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// Output mode -> full-band output channels.
inline constexpr int kOutputChannelTable[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// The length in bytes of the frame a header word names by its own layer
// (padding honoured): the bytes a caller hands with it. 0 when unknown.
inline constexpr int handed_frame_bytes(std::uint32_t h) {
    if (!passes_loose_test(h) || bitrate_index(h) == 0) return 0;
    const bool lowest = (h & 0x00100000u) == 0;
    const int lsf = (lowest || ((h >> 19) & 1) == 0) ? 1 : 0;
    const int layer = layer_of(h);
    if (lowest && layer != 3) return 0;
    const int hz = kSampleRateHz[frequency_index(h) + (lowest ? 6 : lsf ? 3 : 0)];
    const int kbps = kBitrateKbps[lsf][layer - 1][bitrate_index(h)];
    const int padding = (h >> 9) & 1;
    if (layer == 1) return (12000 * kbps / hz + padding) * 4;
    if (layer == 2) return 144000 * kbps / hz + padding;
    return 144000 * kbps / (hz << lsf) + padding;
}

}  // namespace layerdec
