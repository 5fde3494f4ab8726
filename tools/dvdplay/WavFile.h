#pragma once
// Writes interleaved PCM as a RIFF WAVE file.
#include <cstdint>
#include <string>
#include <vector>

namespace dvdplay {

bool write_wav(const std::string& path, const std::vector<std::uint8_t>& pcm, std::uint32_t sample_rate,
               std::uint16_t channels, std::uint16_t bits);

}  // namespace dvdplay
