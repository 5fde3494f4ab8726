#pragma once
// The reference side of the end-to-end tests: ffmpeg's decode of the same
// VOB files the player reads, and the measures that compare the two.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Whether this build decodes in real time. The sanitizer builds run several
// times slower: on a busy machine they show pictures late and drop some, as
// the chain must when it falls behind. There the tests play with every
// picture shown (SessionOptions::every_picture) at the pace of the slowest
// part, and judge what was shown and heard; picture timing (drops, the
// pictures' step with the sound) is judged in the release build only.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBuildKeepsRealTime = false;
#else
inline constexpr bool kBuildKeepsRealTime = true;
#endif

// Layerdec puts out stereo MPEG audio layers I and II at the downmix gain of
// the multichannel extension; ffmpeg puts them out at full scale.
inline constexpr double kLayer12Gain = 0.8761006569293416;

// Runs a shell command and returns its standard output; nullopt when it
// fails.
std::optional<std::vector<std::uint8_t>> run_output(const std::string& command);

// Every picture of the VOB's video stream in display order, luma only.
std::vector<std::vector<std::uint8_t>> reference_luma(const std::string& vob, std::uint32_t width,
                                                      std::uint32_t height);

// The VOB's audio stream `stream_id` (0x80 AC-3, 0xA1 LPCM, ...) as 16-bit
// interleaved PCM at its own rate, in `channels` channels.
std::vector<std::int16_t> reference_pcm(const std::string& vob, unsigned stream_id, unsigned channels);

// Luma of a packed YUYV picture.
std::vector<std::uint8_t> luma_of_yuyv(const std::uint8_t* bytes, std::int32_t pitch, std::uint32_t width,
                                       std::uint32_t height);

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

struct SoundMatch {
    long lag = 0;        // frames: ours[i] lines up with reference[i + lag]
    double snr_db = 0;   // over the overlap, both channels
    std::size_t frames = 0;  // frames compared
};

// Finds the lag within centre +- max_lag frames that best lines `ours` up
// with `reference` and measures the SNR there.
SoundMatch match_sound(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference,
                       unsigned channels, long centre, long max_lag);

}  // namespace e2e
