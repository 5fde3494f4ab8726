/*
 * Runs ffmpeg through the shell to decode a VOB, and measures how closely other pictures and sound
 * agree with that decode. reference_luma and reference_pcm both cut the bytes from run_output into
 * pictures or samples, and give an empty result when the command fails. The luma pictures suit
 * psnr, and the samples suit match_sound, which first finds the time shift between two sounds and
 * then measures at it.
 */
#include "Reference.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace e2e {

// The parentheses make the redirection cover the whole command: in "a | b" it would otherwise
// reach only b.
std::optional<std::vector<std::uint8_t>> run_output(const std::string& command) {
    // The tools read no input: one that looks for keys on a terminal or a
    // pipe it was handed (ffmpeg's interactive commands) finds none.
    std::FILE* pipe = popen(("( " + command + " ) < /dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    const int status = pclose(pipe);
    // A failed command loses even the bytes already read, so a partial decode is not taken for a
    // full one.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::vector<std::vector<std::uint8_t>> reference_luma(const std::string& vob, std::uint32_t width,
                                                      std::uint32_t height) {
    std::vector<std::vector<std::uint8_t>> pictures;
    const auto out = run_output("ffmpeg -v error -threads 1 -i '" + vob +
                                "' -map 0:v:0 -f rawvideo -pix_fmt yuv420p -");
    if (!out) return pictures;
    // 4:2:0 as decoded (a "gray" output would rescale to full range).
    const std::size_t size = static_cast<std::size_t>(width) * height;
    // Two quarter-size chroma planes follow the luma: 720x576 gives 414720 luma bytes in a frame
    // of 622080. An incomplete last frame is dropped.
    const std::size_t frame = size * 3 / 2;
    for (std::size_t at = 0; at + frame <= out->size(); at += frame)
        pictures.emplace_back(out->begin() + static_cast<std::ptrdiff_t>(at),
                              out->begin() + static_cast<std::ptrdiff_t>(at + size));
    return pictures;
}

std::vector<std::int16_t> reference_pcm(const std::string& vob, unsigned stream_id, unsigned channels) {
    char map[32];
    // Selects by stream id, not by position: 0x80 gives "0:i:0x80".
    std::snprintf(map, sizeof map, "0:i:0x%x", stream_id);
    const auto out = run_output("ffmpeg -v error -threads 1 -i '" + vob + "' -map " + map +
                                " -ac " + std::to_string(channels) + " -f s16le -");
    std::vector<std::int16_t> pcm;
    if (!out) return pcm;
    pcm.resize(out->size() / 2);
    std::memcpy(pcm.data(), out->data(), pcm.size() * 2);
    return pcm;
}

std::vector<std::uint8_t> luma_of_yuyv(const std::uint8_t* bytes, std::int32_t pitch, std::uint32_t width,
                                       std::uint32_t height) {
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The pitch may exceed two bytes a pixel, or be negative for rows stored bottom up; the
        // signed product handles both.
        const std::uint8_t* row = bytes + static_cast<std::ptrdiff_t>(y) * pitch;
        // Luma sits in the even bytes: pixel 3 is byte 6.
        for (std::uint32_t x = 0; x < width; ++x) luma[static_cast<std::size_t>(y) * width + x] = row[2 * x];
    }
    return luma;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    // Equal pictures would divide by zero below. For scale, a difference of 1 in every sample
    // gives about 48.1 dB.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

namespace {

// Signal and error energy of ours[first, last) against reference shifted by lag.
void energies(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference, unsigned channels,
              long lag, long first, long last, double& signal, double& error) {
    signal = error = 0;
    for (long i = first; i < last; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            // Nothing is checked here: the caller keeps both i and i + lag inside their sounds.
            const double r = reference[static_cast<std::size_t>((i + lag) * channels + c)];
            const double o = ours[static_cast<std::size_t>(i * channels + c)];
            signal += r * r;
            error += (o - r) * (o - r);
        }
    }
}

}  // namespace

SoundMatch match_sound(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference,
                       unsigned channels, long centre, long max_lag) {
    SoundMatch best;
    const long ours_frames = static_cast<long>(ours.size() / channels);
    const long ref_frames = static_cast<long>(reference.size() / channels);
    // The lag is found on a 0.1 s window a little into our sound, then the
    // SNR is taken over everything that overlaps.
    constexpr long kWindow = 4800;
    // 40000 frames put the window at 10000; from 96000 frames on it stays at 24000.
    const long window_first = std::min(ours_frames / 4, 24000L);
    // Too short for a window: the result keeps frames at 0.
    if (window_first + kWindow > ours_frames) return best;
    double best_error = std::numeric_limits<double>::max();
    for (long lag = centre - max_lag; lag <= centre + max_lag; ++lag) {
        if (window_first + lag < 0 || window_first + kWindow + lag > ref_frames) continue;
        double signal, error;
        energies(ours, reference, channels, lag, window_first, window_first + kWindow, signal, error);
        // Dividing by the reference's energy keeps a quiet passage from winning merely because its
        // errors are small; the floor of 1 covers silence.
        const double normalised = error / std::max(signal, 1.0);
        if (normalised < best_error) {
            best_error = normalised;
            best.lag = lag;
        }
    }
    // A lag of -100 starts at our frame 100, which meets reference frame 0.
    const long first = std::max(0L, -best.lag);
    const long last = std::min(ours_frames, ref_frames - best.lag);
    if (last <= first) return best;
    double signal, error;
    energies(ours, reference, channels, best.lag, first, last, signal, error);
    best.frames = static_cast<std::size_t>(last - first);
    best.snr_db = error == 0 ? 140 : 10 * std::log10(signal / error);
    return best;
}

}  // namespace e2e
