// The kind of a media file from its first bytes, and the durations that the
// first bytes or the MPEG audio frames give.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "File.h"
#include "MediaProbe.h"

namespace filereel {
namespace {

// AC-3 nominal bit rates (kbit/s) by frame size code / 2.
constexpr std::uint32_t kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                        192, 224, 256, 320, 384, 448, 512, 576, 640};

// MPEG video's bit_rate value that means "variable" in MPEG-1.
constexpr std::uint32_t kVariableBitRate = 0x3FFFF;

// Length of an ID3v2 tag at the start of the bytes (its sizes are
// 7 bits a byte), or 0.
std::int64_t id3v2_length(const std::uint8_t* b, std::size_t n) {
    if (n < 10 || std::memcmp(b, "ID3", 3) != 0) return 0;
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
    const std::int64_t body = (std::int64_t{b[6]} << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    const bool footer = b[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

// The duration of a video elementary stream from its sequence header's bit
// rate (units of 400 bit/s) at `at` (the B3 byte).
void video_es_duration(const std::uint8_t* b, std::size_t n, std::size_t at, std::int64_t size, MediaInfo& info) {
    if (at + 7 >= n) return;
    const std::uint32_t bit_rate = (std::uint32_t{b[at + 5]} << 10) | (b[at + 6] << 2) | (b[at + 7] >> 6);
    if (bit_rate == 0 || bit_rate == kVariableBitRate) return;  // unknown
    // size / (bit_rate x 400 / 8) seconds.
    info.duration_ms = static_cast<std::uint64_t>(size) * 20 / bit_rate;
    info.length_known = info.duration_ms > 0;
}

// Frames that must line up, one after another at the offsets their lengths
// give, before a file is taken as audio: one sync word is found in random
// bytes all too often.
constexpr int kFramesInLine = 3;

// The AC-3 frame at `at` (either byte order): its bytes, and its sampling and
// frame size codes. False when no sync word is there or its codes are invalid.
struct Ac3Frame {
    bool swapped = false;
    std::uint32_t fscod = 0, frmsizecod = 0, bytes = 0;
};

bool ac3_frame_at(ByteSource& source, std::int64_t at, Ac3Frame& out) {
    std::uint8_t b[6];
    if (at < 0 || source.read_at(at, b, sizeof b) != static_cast<std::int64_t>(sizeof b)) return false;
    const bool straight = b[0] == 0x0B && b[1] == 0x77;
    const bool swapped = b[0] == 0x77 && b[1] == 0x0B;
    if (!straight && !swapped) return false;
    const std::uint8_t code = straight ? b[4] : b[5];
    out.swapped = swapped;
    out.fscod = code >> 6;
    out.frmsizecod = code & 0x3F;
    if (out.fscod == 3 || out.frmsizecod > 37) return false;
    const std::uint32_t kbps = kAc3Kbps[out.frmsizecod / 2];
    // 16-bit words: 2 a kbit/s at 48 kHz, 3 at 32 kHz; at 44.1 kHz the odd
    // codes carry one word more.
    const std::uint32_t words = out.fscod == 0   ? kbps * 2
                                : out.fscod == 2 ? kbps * 3
                                                 : kbps * 96000 / 44100 + (out.frmsizecod & 1);
    out.bytes = words * 2;
    return true;
}

// The bytes after the last frame that may still belong to a whole file: an
// ID3v1 block, or nothing.
bool ends_the_file(ByteSource& source, std::int64_t at) {
    const std::int64_t size = source.size();
    if (at == size) return true;
    std::uint8_t tag[3];
    return at == size - 128 && source.read_at(at, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0;
}

// AC-3 frames in line from `at`: the same sampling rate and byte order, each
// starting where the one before ends (or the frames end the file).
bool ac3_in_line(ByteSource& source, std::int64_t at, Ac3Frame& first) {
    if (!ac3_frame_at(source, at, first)) return false;
    Ac3Frame f = first;
    for (int seen = 1; seen < kFramesInLine; ++seen) {
        at += f.bytes;
        if (ends_the_file(source, at)) return true;
        Ac3Frame next;
        if (!ac3_frame_at(source, at, next) || next.fscod != first.fscod || next.swapped != first.swapped) return false;
        f = next;
    }
    return true;
}

bool read_header(ByteSource& source, std::int64_t at, std::uint32_t& header) {
    std::uint8_t b[4];
    if (at < 0 || source.read_at(at, b, 4) != 4) return false;
    header = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    return true;
}

// Version, layer and sampling rate: what every frame of a stream shares.
constexpr std::uint32_t kSameStreamBits = 0xFFFE0C00;
// The longest MPEG audio frame (Layer II/III at 8 kHz, free format aside).
constexpr std::int64_t kLongestFrame = 2881;

// The next free-format frame after the one at `at`: the next header of the
// same stream within the longest frame's reach; -1 when none.
std::int64_t next_free_format_frame(ByteSource& source, std::int64_t at, std::uint32_t first) {
    std::uint8_t b[kLongestFrame + 4];
    const std::int64_t got = source.read_at(at + 4, b, sizeof b);
    for (std::int64_t i = 0; i + 4 <= got; ++i) {
        const std::uint32_t h = (std::uint32_t{b[i]} << 24) | (std::uint32_t{b[i + 1]} << 16) | (std::uint32_t{b[i + 2]} << 8) | b[i + 3];
        if ((h & kSameStreamBits) == (first & kSameStreamBits) && ((h >> 12) & 15) == 0) return at + 4 + i;
    }
    return -1;
}

// MPEG audio frames in line from `at`: same version, layer and rate, each
// starting where the one before ends (or the frames end the file).
bool mpeg_audio_in_line(ByteSource& source, std::int64_t at) {
    std::uint32_t first = 0;
    MpegAudioHeader h;
    if (!read_header(source, at, first) || !parse_mpeg_audio_header(first, h)) return false;
    std::int64_t free_length = 0;  // the distance between free-format frames
    for (int seen = 1; seen < kFramesInLine; ++seen) {
        std::int64_t next;
        if (h.frame_bytes > 0) {
            next = at + h.frame_bytes;
        } else {
            next = next_free_format_frame(source, at, first);
            if (next < 0) return false;
            // Padding moves a frame by one byte at most.
            if (free_length > 0 && std::abs((next - at) - free_length) > 1) return false;
            free_length = next - at;
        }
        if (ends_the_file(source, next)) return true;
        std::uint32_t header = 0;
        if (!read_header(source, next, header) || (header & kSameStreamBits) != (first & kSameStreamBits) ||
            !parse_mpeg_audio_header(header, h) || (h.frame_bytes == 0) != (free_length > 0))
            return false;
        at = next;
    }
    return true;
}

}  // namespace

std::int64_t MemorySource::read_at(std::int64_t offset, void* buffer, std::size_t n) {
    if (offset < 0) return -1;
    if (offset >= size()) return 0;
    const std::size_t count = std::min<std::size_t>(n, m_bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, m_bytes.data() + offset, count);
    return static_cast<std::int64_t>(count);
}

std::int64_t FileSource::size() const { return m_file.size(); }

std::int64_t FileSource::read_at(std::int64_t offset, void* buffer, std::size_t n) {
    if (m_file.seek(offset, platform::Seek::Begin) != offset) return -1;
    std::size_t got = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (got < n) {
        const std::int64_t r = m_file.read(out + got, n - got);
        if (r < 0) return got ? static_cast<std::int64_t>(got) : -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

namespace {

MediaInfo detect(ByteSource& source) {
    MediaInfo info;
    const std::int64_t size = source.size();
    std::uint8_t head[kDetectBytes];
    std::int64_t got = source.read_at(0, head, sizeof head);
    if (got <= 0) return info;
    std::size_t n = static_cast<std::size_t>(got);

    if (head[0] == 0x47) {
        info.kind = kTransportStream;
        return info;
    }
    if (n >= 4 && std::memcmp(head, "RIFF", 4) == 0) {
        info.kind = kProgramStream;
        info.riff = true;
        return info;
    }
    std::size_t i = 0;
    while (i < n && head[i] == 0) ++i;
    if (i + 2 > n) return info;  // nothing but zeros
    if (i >= 2 && head[i] == 1 && i + 1 < n) {
        if (head[i + 1] == 0xBA) {
            info.kind = kProgramStream;
            return info;
        }
        if (head[i + 1] == 0xB3) {
            info.kind = kVideoElementary;
            video_es_duration(head, n, i + 1, size, info);
            return info;
        }
    }

    // An ID3v2 tag in front of MPEG audio is passed over whole: its text or
    // pictures are no frames.
    std::int64_t base = id3v2_length(head, n);
    if (base > 0) {
        if (base >= size) return info;
        got = source.read_at(base, head, sizeof head);
        if (got <= 0) return info;
        n = static_cast<std::size_t>(got);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::int64_t at = base + static_cast<std::int64_t>(i);
        if (Ac3Frame frame; ac3_in_line(source, at, frame)) {
            info.kind = kAc3;
            // size / (kbit/s x 125) seconds.
            info.duration_ms = static_cast<std::uint64_t>(size) * 8 / kAc3Kbps[frame.frmsizecod / 2];
            info.length_known = info.duration_ms > 0;
            info.start_offset = at;
            return info;
        }
        if (head[i] == 0xFF && mpeg_audio_in_line(source, at)) {
            info.kind = kMpegAudio;
            const std::uint8_t version_bits = (head[i + 1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved
            if (version_bits != 1 && i + 2 < n && (head[i + 2] >> 4) != 0 && analyse_mpeg_audio(source, at, info.audio)) {
                info.duration_ms = info.audio.total_ms;
                info.length_known = info.duration_ms > 0;
                info.start_offset = info.audio.audio_offset;
            } else {
                info.start_offset = at;
            }
            return info;
        }
    }
    return info;
}

}  // namespace

MediaInfo probe_media(ByteSource& source) {
    MediaInfo info = detect(source);
    if (info.kind == kVideoElementary) {
        // The time codes, where the stream has them, hold for variable bit
        // rates too.
        if (const std::uint64_t ms = video_time_code_span_ms(source); ms > 0) {
            info.duration_ms = ms;
            info.length_known = true;
        }
    }
    if (info.kind == kTransportStream || info.kind == kProgramStream) {
        if (stream_time_span(source, info.kind == kTransportStream, &info.first_pts, &info.last_pts)) {
            info.duration_ms = time_span_ms(info.first_pts, info.last_pts);
            info.length_known = info.duration_ms > 0;
        }
    }
    return info;
}

}  // namespace filereel
