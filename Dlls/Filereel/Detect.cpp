// The kind of a media file from its first bytes, and the durations that the
// first bytes or the MPEG audio frames give.
#include <algorithm>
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

bool ac3_at(const std::uint8_t* b, std::size_t n, std::size_t i, std::int64_t size, MediaInfo& info) {
    if (i + 5 >= n) return false;
    const bool straight = b[i] == 0x0B && b[i + 1] == 0x77;
    const bool swapped = b[i] == 0x77 && b[i + 1] == 0x0B;
    if (!straight && !swapped) return false;
    const std::uint8_t code = straight ? b[i + 4] : b[i + 5];
    const std::uint32_t fscod = code >> 6, frmsizecod = code & 0x3F;
    if (fscod == 3 || frmsizecod > 37) return false;
    info.kind = kAc3;
    // size / (kbit/s x 125) seconds.
    info.duration_ms = static_cast<std::uint64_t>(size) * 8 / kAc3Kbps[frmsizecod / 2];
    info.length_known = info.duration_ms > 0;
    return true;
}

bool mpeg_audio_sync_at(const std::uint8_t* b, std::size_t n, std::size_t i) {
    if (i + 2 >= n || b[i] != 0xFF) return false;
    const std::uint8_t b1 = b[i + 1], b2 = b[i + 2];
    return b1 > 0xDF && (b1 & 0x06) != 0 && b1 != 0xFE && b2 < 0xF0 && ((b2 >> 2) & 3) != 3;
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
    for (std::size_t at = 0; at + 1 < n; ++at) {
        if (ac3_at(head, n, at, size, info)) return info;
        if (mpeg_audio_sync_at(head, n, at)) {
            info.kind = kMpegAudio;
            const std::uint8_t version_bits = (head[at + 1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved
            if (version_bits != 1 && (head[at + 2] >> 4) != 0 &&
                analyse_mpeg_audio(source, base + static_cast<std::int64_t>(at), info.audio)) {
                info.duration_ms = info.audio.total_ms;
                info.length_known = info.duration_ms > 0;
                info.start_offset = info.audio.audio_offset;
            } else {
                info.start_offset = base + static_cast<std::int64_t>(at);
            }
            return info;
        }
    }
    return info;
}

}  // namespace

MediaInfo probe_media(ByteSource& source) {
    MediaInfo info = detect(source);
    if (info.kind == kTransportStream || info.kind == kProgramStream) {
        if (stream_time_span(source, info.kind == kTransportStream, &info.first_pts, &info.last_pts)) {
            info.duration_ms = time_span_ms(info.first_pts, info.last_pts);
            info.length_known = info.duration_ms > 0;
        }
    }
    return info;
}

}  // namespace filereel
