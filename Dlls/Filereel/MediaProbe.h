#pragma once
// What a media file holds and how long it plays: its kind from its first
// bytes, its duration from time stamps, bit rates or MPEG audio frames, and
// the byte offset where a time lies in an MPEG audio file. Pure functions of
// the bytes, read through a ByteSource, so the fuzz target and the tests
// drive them from memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Filereel.h"
#include "MediaTime.h"

namespace platform {
class File;
}

namespace filereel {

// Random-access reads of a file or a buffer. Offsets and sizes are 64-bit.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Reads up to n bytes at offset; the count read (0 past the end), -1 on an error.
    virtual std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t n) override;

private:
    std::span<const std::uint8_t> m_bytes;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::File& file) : m_file(file) {}
    std::int64_t size() const override;
    std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t n) override;

private:
    platform::File& m_file;
};

// The first frame of an MPEG audio file and what it says of the rest.
struct MpegAudioInfo {
    bool valid = false;
    std::int64_t first_offset = 0;  // of the first frame header
    std::int64_t audio_offset = 0;  // of the first audio frame: after a "Xing"/"Info" frame
    std::uint32_t header = 0;       // the first header, big-endian
    int version = 0;                // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;                  // 1, 2, 3
    std::uint32_t rate = 0;         // Hz
    std::uint32_t kbps = 0;         // of the first frame; 0: free format (unknown)
    std::uint32_t samples = 0;      // per frame: 384, 1152, or 576 (Layer III of MPEG-2 and 2.5)
    bool mono = false;
    std::int64_t data_end = 0;      // end of the frames (before an ID3v1 "TAG" block)
    double frames = 0;
    std::uint64_t total_ms = 0;
    // "Xing" (VBR) or "Info" (CBR) frame.
    bool xing = false;
    std::uint32_t xing_flags = 0;
    std::uint32_t xing_frames = 0, xing_bytes = 0;
    std::array<std::uint8_t, 100> toc{};
    // The encoder's tag (Layer III): decoded sample frames that are not the
    // encoder's input, at the start (its delay and the decoder's) and at
    // the end (its padding, less the decoder's delay).
    bool gapless = false;
    std::uint32_t trim_start = 0, trim_end = 0;
};

struct MediaInfo {
    FileKind kind = kUnknown;
    bool riff = false;  // a program stream in RIFF/CDXA sectors
    bool length_known = false;
    std::uint64_t duration_ms = 0;
    std::int64_t start_offset = 0;               // where sending starts: an MPEG audio file's first frame
    orvex::TimeStamp first_pts = orvex::kNoTimeStamp;  // streams with time stamps: the earliest near the start
    orvex::TimeStamp last_pts = orvex::kNoTimeStamp;   // and the latest near the end (33-bit)
    MpegAudioInfo audio;
};

// Bytes looked at to tell the kind.
inline constexpr std::size_t kDetectBytes = 2048;

// The kind and, where it is found from the first bytes alone (video and AC-3
// elementary streams) or from the frames (MPEG audio), the duration.
// Transport and program streams get theirs from stream_time_span.
MediaInfo probe_media(ByteSource& source);

// The earliest time stamp near the start and the latest near the end of a
// transport (188-byte packets) or program stream. False when none is found.
bool stream_time_span(ByteSource& source, bool transport, orvex::TimeStamp* first, orvex::TimeStamp* last);

// The length of a video elementary stream from its first and last GOP time
// codes and the pictures after the last GOP header; 0 when it has none.
std::uint64_t video_time_code_span_ms(ByteSource& source);

// (last - first) modulo 2^33, in milliseconds.
std::uint64_t time_span_ms(orvex::TimeStamp first, orvex::TimeStamp last);

// Reads the first frame header from `from` on (at most 65536 tries) and the
// "Xing"/"Info" frame, and counts the frames. False when no frame is found.
bool analyse_mpeg_audio(ByteSource& source, std::int64_t from, MpegAudioInfo& info);

// The byte offset of the frame where `ms` lies, resynchronised to a valid
// header; -1 when there is no analysis or no header follows.
std::int64_t mpeg_audio_offset(ByteSource& source, const MpegAudioInfo& info, std::uint64_t ms);

// A 32-bit MPEG audio header's fields; false when it is not valid.
struct MpegAudioHeader {
    int version = 0, layer = 0;
    std::uint32_t rate = 0, kbps = 0, samples = 0;
    bool padding = false, mono = false;
    std::uint32_t frame_bytes = 0;  // 0 for free format
};
bool parse_mpeg_audio_header(std::uint32_t header, MpegAudioHeader& out);

// The PTS of the PES packet at p (p[0..2] = 00 00 01), MPEG-1 or MPEG-2
// header; kNoTimeStamp when it has none or its marker bits are wrong.
orvex::TimeStamp pes_time_stamp(const std::uint8_t* p, std::size_t n);

}  // namespace filereel
