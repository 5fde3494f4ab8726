#pragma once
#include <cstddef>
#include <cstdint>

// Parsers of the audio host: program-stream units (pack header, system
// header, PES packet with the DVD private-stream-1 sub-stream header), AC-3
// sync information and MPEG audio frame headers. None allocates; every one
// reads only the bytes it is given.
namespace sonora {

enum class PacketKind : std::uint8_t {
    None = 0,
    SystemHeader = 1,
    Video = 3,          // 0xE0-0xEF
    MpegAudio = 4,      // 0xC0-0xCF
    MpegAudioHigh = 5,  // 0xD0-0xDF
    Lpcm = 6,           // private stream 1, sub-streams 0xA0-0xAF
    Ac3 = 7,            // private stream 1, sub-streams 0x80-0x8F
    Subpicture = 8,     // private stream 1, sub-streams 0x20-0x3F
    Padding = 9,
    PackHeader = 10,
    PrivateOther = 11,  // private stream 1 of another sub-stream, or in MPEG-1 form
    Private2 = 12,
};

struct PackInfo {
    bool valid = false;
    // Bytes the whole unit occupies (header + payload) once its start code and
    // length are known, even when fewer were given; 0 when the bytes given do
    // not start a unit (or too few to tell: see `too_short`).
    std::size_t needed = 0;
    bool too_short = false;  // fewer than the 6 bytes needed to recognise it
    PacketKind kind = PacketKind::None;
    std::uint8_t number = 0;          // sub-stream / stream number
    std::size_t payload_offset = 0;   // from the start code
    std::size_t payload_length = 0;
    std::size_t header_length = 0;    // start code to payload
    bool has_pts = false;
    std::uint64_t pts = 0;            // 33-bit 90 kHz time stamp
    bool has_dts = false;
    std::uint64_t dts = 0;
    std::uint8_t lpcm_attributes = 0; // quantisation, frequency and channels byte
};

// Parses the unit at `data`. A unit is valid only when all `needed` bytes are
// there and every length in its headers stays inside the packet.
PackInfo parse_pack(const std::uint8_t* data, std::size_t size);

// Milliseconds of a 33-bit time stamp taken modulo 2^32 (unsigned division).
inline std::uint32_t pts_to_ms(std::uint64_t pts) {
    return static_cast<std::uint32_t>(pts) / 90u;
}

struct Ac3SyncInfo {
    int result = 3;         // 0 valid, 1 bad sync or bit-stream id, 2 bad rate byte, 3 too short
    bool valid = false;
    int sample_rate = 0;    // Hz
    int frame_bytes = 0;
    int bit_rate = 0;       // kbit/s
};

// AC-3 sync information. `words_swapped`: each 16-bit word of the stream
// arrives with its two bytes exchanged (77 0B ...).
Ac3SyncInfo parse_ac3_sync(const std::uint8_t* data, std::size_t size, bool words_swapped);

struct MpegHeader {
    int status = 3;          // 0 valid, 1 invalid, 2 too short, 3 not parsed
    bool valid = false;
    int sample_rate = 0;     // Hz
    int frame_bytes = 0;
    int bit_rate = 0;        // kbit/s
    int samples = 0;         // per channel
    bool low_sampling = false;  // MPEG-2 or MPEG-2.5
    bool mpeg25 = false;
    int layer = 0;           // 1..3
    int mode = 0;
    int mode_extension = 0;
    int emphasis = 0;
};

MpegHeader parse_mpeg_header(const std::uint8_t* data, std::size_t size);

}  // namespace sonora
