// MPEG audio (Layers I, II, III of MPEG-1, MPEG-2 and MPEG-2.5): the first
// frame, the "Xing"/"Info" frame, the frame count and duration, and the
// byte offset of a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "MediaProbe.h"

namespace filereel {
namespace {

// Bit rates in kbit/s by bit-rate index (0 free format, 15 invalid).
constexpr std::uint32_t kKbpsV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
};
constexpr std::uint32_t kKbpsV2[3][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // Layers II, III
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr std::uint32_t kRatesV1[3] = {44100, 48000, 32000};

// Later frames share the first one's sync, version, layer and sampling
// rate. (The channel mode may differ too: encoders write their tag frame
// in plain stereo ahead of joint-stereo frames.)
constexpr std::uint32_t kFixedBits = 0xFFFE0C00;
// Bytes searched for a header.
constexpr std::size_t kSyncSearch = 65536;
constexpr std::int64_t kId3v1Size = 128;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool matches_first(std::uint32_t header, std::uint32_t first) {
    MpegAudioHeader h;
    return parse_mpeg_audio_header(header, h) && (first == 0 || (header & kFixedBits) == (first & kFixedBits));
}

// The first position in [from, from + 65536) of a valid header (one that
// matches `first` when given; without it, one whose next frame also starts
// with a matching header, where the file holds that frame); -1 when none.
std::int64_t find_header(ByteSource& source, std::int64_t from, std::uint32_t first) {
    std::vector<std::uint8_t> buffer(kSyncSearch + 4);
    const std::int64_t got = source.read_at(from, buffer.data(), buffer.size());
    if (got < 4) return -1;
    const std::size_t n = static_cast<std::size_t>(got);
    for (std::size_t i = 0; i + 4 <= n && i < kSyncSearch; ++i) {
        if (buffer[i] != 0xFF) continue;
        const std::uint32_t header = be32(&buffer[i]);
        if (!matches_first(header, first)) continue;
        if (first == 0) {
            MpegAudioHeader h;
            parse_mpeg_audio_header(header, h);
            const std::int64_t next = from + static_cast<std::int64_t>(i) + h.frame_bytes;
            std::uint8_t b[4];
            if (h.frame_bytes > 0 && source.read_at(next, b, 4) == 4 && !matches_first(be32(b), header)) continue;
        }
        return from + static_cast<std::int64_t>(i);
    }
    return -1;
}

// The encoder's tag after the "Xing"/"Info" fields, as lame and ffmpeg write
// it: a 9-byte version text, then at byte 21 the encoder delay and the
// padding (12 bits each), in samples. Layer III only: the delay it records
// is the encoder's, and the decoder adds its own.
constexpr std::size_t kEncoderTagBytes = 24;
constexpr std::size_t kDelayField = 21;
// Samples by which a Layer III decoder's output trails its input (the
// synthesis filter bank and the overlap of the transform).
constexpr std::uint32_t kLayer3DecoderDelay = 529;

void read_encoder_tag(const std::uint8_t* tag, bool present, MpegAudioInfo& info) {
    if (!present || info.layer != 3) return;
    const bool known = std::memcmp(tag, "LAME", 4) == 0 || std::memcmp(tag, "Lavf", 4) == 0 ||
                       std::memcmp(tag, "Lavc", 4) == 0;
    if (!known) return;
    const std::uint8_t* p = tag + kDelayField;
    const std::uint32_t delay = (std::uint32_t{p[0]} << 4) | (p[1] >> 4);
    const std::uint32_t padding = ((std::uint32_t{p[1]} & 0x0F) << 8) | p[2];
    info.gapless = true;
    info.trim_start = delay + kLayer3DecoderDelay;
    info.trim_end = padding > kLayer3DecoderDelay ? padding - kLayer3DecoderDelay : 0;
}

// The "Xing" or "Info" frame's fields, when the first frame is one.
void read_xing(ByteSource& source, MpegAudioInfo& info) {
    std::uint8_t frame[512]{};
    const std::int64_t got = source.read_at(info.first_offset, frame, sizeof frame);
    if (got < 0) return;
    const std::size_t at = info.version == 1 ? (info.mono ? 21 : 36) : (info.mono ? 13 : 21);
    if (static_cast<std::size_t>(got) < at + 8) return;
    const std::uint8_t* p = frame + at;
    if (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0) return;
    info.xing = true;
    info.xing_flags = be32(p + 4);
    std::size_t field = at + 8;
    auto fits = [&](std::size_t bytes) { return field + bytes <= static_cast<std::size_t>(got); };
    if ((info.xing_flags & 1) && fits(4)) {
        info.xing_frames = be32(frame + field);
        field += 4;
    } else {
        info.xing_flags &= ~1u;
    }
    if ((info.xing_flags & 2) && fits(4)) {
        info.xing_bytes = be32(frame + field);
        field += 4;
    } else {
        info.xing_flags &= ~2u;
    }
    if ((info.xing_flags & 4) && fits(100)) {
        std::memcpy(info.toc.data(), frame + field, 100);
        field += 100;
    } else {
        info.xing_flags &= ~4u;
    }
    if (info.xing_flags & 8) field += 4;  // the quality indicator
    read_encoder_tag(frame + field, fits(kEncoderTagBytes), info);
}

// Bytes of an average frame at the first frame's bit rate; 0 when unknown.
double nominal_frame_bytes(const MpegAudioInfo& info) {
    if (info.kbps == 0 || info.rate == 0) return 0;
    return static_cast<double>(info.kbps) * 1000.0 * info.samples / 8.0 / info.rate;
}

}  // namespace

bool parse_mpeg_audio_header(std::uint32_t header, MpegAudioHeader& out) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return false;
    const std::uint32_t version_bits = (header >> 19) & 3, layer_bits = (header >> 17) & 3;
    const std::uint32_t rate_index = (header >> 10) & 3, kbps_index = (header >> 12) & 15;
    if (version_bits == 1 || layer_bits == 0 || kbps_index == 15 || rate_index == 3) return false;
    out.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    out.layer = 4 - static_cast<int>(layer_bits);
    out.rate = kRatesV1[rate_index] >> (out.version == 1 ? 0 : out.version == 2 ? 1 : 2);
    out.kbps = out.version == 1 ? kKbpsV1[out.layer - 1][kbps_index] : kKbpsV2[out.layer - 1][kbps_index];
    out.samples = out.layer == 1 ? 384 : (out.layer == 3 && out.version != 1) ? 576 : 1152;
    out.padding = (header >> 9) & 1;
    out.mono = ((header >> 6) & 3) == 3;
    if (out.kbps == 0) {
        out.frame_bytes = 0;
    } else if (out.layer == 1) {
        out.frame_bytes = (12 * out.kbps * 1000 / out.rate + out.padding) * 4;
    } else {
        out.frame_bytes = out.samples / 8 * out.kbps * 1000 / out.rate + out.padding;
    }
    return true;
}

bool analyse_mpeg_audio(ByteSource& source, std::int64_t from, MpegAudioInfo& info) {
    info = MpegAudioInfo{};
    const std::int64_t first = find_header(source, from, 0);
    if (first < 0) return false;
    std::uint8_t b[4];
    if (source.read_at(first, b, 4) != 4) return false;
    MpegAudioHeader h;
    info.header = be32(b);
    parse_mpeg_audio_header(info.header, h);
    info.valid = true;
    info.first_offset = first;
    info.version = h.version;
    info.layer = h.layer;
    info.rate = h.rate;
    info.kbps = h.kbps;
    info.samples = h.samples;
    info.mono = h.mono;
    info.audio_offset = first;
    read_xing(source, info);
    // The tag frame holds no sound: sending starts after it.
    if (info.xing && h.frame_bytes > 0) info.audio_offset = first + h.frame_bytes;

    info.data_end = source.size();
    std::uint8_t tag[3];
    if (info.data_end - kId3v1Size >= first && source.read_at(info.data_end - kId3v1Size, tag, 3) == 3 &&
        std::memcmp(tag, "TAG", 3) == 0)
        info.data_end -= kId3v1Size;

    if ((info.xing_flags & 1) && info.xing_frames > 0) {
        info.frames = info.xing_frames;
    } else if (const double bytes = nominal_frame_bytes(info); bytes > 0) {
        info.frames = static_cast<double>(info.data_end - first) / bytes;
    }
    info.total_ms = static_cast<std::uint64_t>(info.frames * info.samples * 1000.0 / info.rate);
    return true;
}

std::int64_t mpeg_audio_offset(ByteSource& source, const MpegAudioInfo& info, std::uint64_t ms) {
    if (!info.valid) return -1;
    if (ms == 0 || info.total_ms == 0) return info.audio_offset;
    double p = static_cast<double>(ms) * 100.0 / static_cast<double>(info.total_ms);
    if (p < 0 || p > 100) p = 0;
    std::int64_t offset;
    if ((info.xing_flags & 4) && (info.xing_flags & 2) && info.xing_bytes > 0) {
        // The table of contents: 100 points of the byte count, in 256ths.
        const int i = std::min(static_cast<int>(p), 99);
        const double a = info.toc[static_cast<std::size_t>(i)];
        const double b = i < 99 ? info.toc[static_cast<std::size_t>(i) + 1] : 256.0;
        offset = info.first_offset + static_cast<std::int64_t>((a + (p - i) * (b - a)) * info.xing_bytes / 256.0);
    } else {
        // Evenly spread frames: of the nominal size, or the average one.
        double bytes = nominal_frame_bytes(info);
        if (info.xing || bytes <= 0) bytes = info.frames > 0 ? static_cast<double>(info.data_end - info.first_offset) / info.frames : 0;
        if (bytes <= 0) return info.first_offset;
        const double frame = std::floor(info.frames * p / 100.0);
        offset = info.first_offset + static_cast<std::int64_t>(frame * bytes);
    }
    // A few bytes back, so that rounding never passes the frame's header.
    offset = std::max(info.audio_offset, offset - 4);
    return find_header(source, offset, info.header);
}

}  // namespace filereel
