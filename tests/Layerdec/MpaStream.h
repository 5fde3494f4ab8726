#pragma once
// Test helpers: MPEG audio files cut into frames, decoded through the
// decoder object, and compared with reference decodes.
#include <cstdint>
#include <string>
#include <vector>

#include "IAudioDec.h"

namespace mpatest {

std::vector<std::uint8_t> read_file(const std::string& path);
std::vector<std::int16_t> read_pcm(const std::string& path);

// The fixtures folder for MPEG audio, empty when ORVEX_FIXTURES is not set.
std::string fixture(const std::string& name);

struct Frame {
    std::size_t offset;
    std::size_t length;
    int layer;
    int channels;
    int samples;  // sample frames the frame holds
};

// Frames found by sync and header length (the standards' rules, padding
// honoured at every rate); bytes between frames are skipped.
std::vector<Frame> split_frames(const std::vector<std::uint8_t>& data);

// Decodes every frame with `dec` (one frame per call) and appends the
// output, `channels` values per sample frame.
std::vector<std::int16_t> decode_all(IAudioDec& dec, const std::vector<std::uint8_t>& data, int channels);

// 10 log10(sum ref^2 / sum (ref x gain - ours)^2) over the common length.
double snr_db(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& ours, double gain = 1.0);

}  // namespace mpatest
