/*
 * Loads encoded files and reference PCM, cuts the encoded bytes into frames by their headers, and
 * feeds those one at a time to a decoder. A rejected candidate header moves the scan by one byte,
 * while an accepted one moves it by the whole frame length. The decoded samples can then be
 * measured against the reference as a signal-to-noise ratio. A file that can't be opened comes
 * back as an empty vector, which callers have to check for.
 */
#include "MpaStream.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace mpatest {

std::vector<std::uint8_t> read_file(const std::string& path) {
    // Opening at the end lets tellg give the size, so the read position must go back to 0 before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Keeps only the bytes really delivered if the read stops early.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::vector<std::int16_t> read_pcm(const std::string& path) {
    const auto bytes = read_file(path);
    // An odd last byte is dropped: 5 bytes give 2 samples. Samples are assembled low byte first,
    // whatever the byte order of the host.
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    // An unset and an empty variable are treated alike. The empty path then makes read_file return
    // no data.
    if (!dir || !*dir) return {};
    return std::string(dir) + "/mpa/" + name;
}

namespace {
// Indexed by lower-rate flag, layer - 1 and the header's bit rate index. The zeros at both ends
// are not looked up, because header_at rejects indexes 0 and 15 first.
constexpr int kKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kRates[3] = {44100, 48000, 32000};

// The fields of f count only when the result is true: a frame running past the end of the data
// fills them and still returns false.
bool header_at(const std::vector<std::uint8_t>& d, std::size_t i, Frame& f) {
    if (i + 4 > d.size() || d[i] != 0xFF || (d[i + 1] & 0xE0) != 0xE0) return false;
    const int version = (d[i + 1] >> 3) & 3;  // 0 = 2.5, 2 = 2, 3 = 1
    const int layer = 4 - ((d[i + 1] >> 1) & 3);
    const int br = d[i + 2] >> 4, sr = (d[i + 2] >> 2) & 3, pad = (d[i + 2] >> 1) & 1;
    if (version == 1 || layer == 4 || br == 0 || br == 15 || sr == 3) return false;
    const bool lsf = version != 3;
    // The lower versions halve or quarter the rate: 44100 becomes 22050 or 11025.
    const int rate = kRates[sr] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = kKbps[lsf][layer - 1][br];
    f.offset = i;
    f.layer = layer;
    f.channels = ((d[i + 3] >> 6) == 3) ? 1 : 2;
    if (layer == 1) {
        f.length = static_cast<std::size_t>((12000 * kbps / rate + pad) * 4);
        f.samples = 384;
    } else if (layer == 2) {
        f.length = static_cast<std::size_t>(144000 * kbps / rate + pad);
        f.samples = 1152;
    } else {
        // Lower-rate frames hold half the samples, hence the doubled divisor. The division
        // truncates: 192 kbit/s at 44100 Hz gives 626 bytes, or 627 with padding.
        f.length = static_cast<std::size_t>(144000 * kbps / (rate << (lsf ? 1 : 0)) + pad);
        f.samples = lsf ? 576 : 1152;
    }
    return f.length >= 4 && i + f.length <= d.size();
}
}  // namespace

std::vector<Frame> split_frames(const std::vector<std::uint8_t>& data) {
    std::vector<Frame> frames;
    std::size_t i = 0;
    while (i + 4 <= data.size()) {
        Frame f{};
        if (header_at(data, i, f)) {
            frames.push_back(f);
            i += f.length;
        } else {
            ++i;
        }
    }
    return frames;
}

std::vector<std::int16_t> decode_all(IAudioDec& dec, const std::vector<std::uint8_t>& data, int channels) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> pcm(1152 * 8);
    for (const Frame& f : split_frames(data)) {
        // Each frame in its own exact-size buffer, 2-byte aligned.
        std::vector<std::uint16_t> buf((f.length + 1) / 2);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(f.offset),
                  data.begin() + static_cast<std::ptrdiff_t>(f.offset + f.length),
                  reinterpret_cast<std::uint8_t*>(buf.data()));
        // Clearing first makes a frame the decoder leaves unwritten count as silence, which keeps
        // later frames aligned with the reference.
        std::fill(pcm.begin(), pcm.end(), 0);
        dec.Decode(buf.data(), pcm.data());
        out.insert(out.end(), pcm.begin(), pcm.begin() + f.samples * channels);
    }
    return out;
}

double snr_db(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& ours, double gain) {
    const std::size_t n = std::min(ref.size(), ours.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = ref[i] * gain;
        signal += r * r;
        noise += (r - ours[i]) * (r - ours[i]);
    }
    // An exact match would divide by zero, so it is reported as 200 dB. No samples in common gives
    // the same value, so compare the sizes separately where they matter.
    if (noise == 0) return 200.0;
    return 10 * std::log10(signal / noise);
}

}  // namespace mpatest
