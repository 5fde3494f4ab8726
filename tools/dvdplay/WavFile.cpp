/*
 * Writes a 44-byte header and then the samples as given, with helpers that put the low byte first
 * on any host.
 */
#include "WavFile.h"

#include <cstdio>

namespace dvdplay {

namespace {

void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v) {
    put16(f, static_cast<std::uint16_t>(v));
    put16(f, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<std::uint8_t>& pcm, std::uint32_t sample_rate,
               std::uint16_t channels, std::uint16_t bits) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size());
    // Bytes per sample frame: 2 channels of 16 bits give 4.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * (bits / 8));
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
    // then the samples.
    put32(f, 36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, channels);
    put32(f, sample_rate);
    put32(f, sample_rate * align);
    put16(f, align);
    put16(f, bits);
    std::fwrite("data", 1, 4, f);
    put32(f, data);
    if (!pcm.empty()) std::fwrite(pcm.data(), 1, pcm.size(), f);
    // Closing flushes the buffer, so a failure there returns false.
    return std::fclose(f) == 0;
}

}  // namespace dvdplay
