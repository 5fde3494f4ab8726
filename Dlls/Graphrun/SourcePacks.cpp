// Reading the DVD source's packs.
#include "SourcePacks.h"

namespace graphrun {
namespace {

constexpr std::size_t kSector = 2048;

std::uint32_t be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }

bool start_code(const std::uint8_t* p, std::uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

// The menu's button count from a navigation pack (pack header, system
// header, then the presentation-control packet).
std::optional<std::int32_t> button_count(const std::uint8_t* pack) {
    constexpr std::size_t kPciStream = 0x26;
    constexpr std::size_t kPciData = 0x2D;  // after its PES header and substream byte
    constexpr std::size_t kHighlightStatus = 0x60;
    constexpr std::size_t kButtonCount = 0x71;
    if (!start_code(pack + kPciStream, 0xBF) || pack[kPciData - 1] != 0) return std::nullopt;
    const bool highlight = (pack[kPciData + kHighlightStatus + 1] & 3) != 0;
    return highlight ? static_cast<std::int32_t>(pack[kPciData + kButtonCount] & 0x3F) : 0;
}

// Channels of an AC-3 sync frame starting at `p` (at least 8 bytes).
std::optional<AudioShape> ac3_shape(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 8 || p[0] != 0x0B || p[1] != 0x77) return std::nullopt;
    static constexpr std::int32_t kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    // From the coding mode on, bit by bit: the mix levels present for the
    // mode, then the low-frequency channel's flag.
    std::uint32_t bits = be16(p + 6);
    const std::uint32_t mode = bits >> 13;
    int at = 3;
    if ((mode & 1) && mode != 1) at += 2;  // centre mix level
    if (mode & 4) at += 2;                 // surround mix level
    if (mode == 2) at += 2;                // Dolby Surround mode
    const bool lfe = (bits >> (15 - at)) & 1;
    return AudioShape{kModeChannels[mode] + (lfe ? 1 : 0), 0};
}

// The first AC-3 frame of a DVD audio packet's data: where the packet's
// pointer says, else the first sync word.
std::optional<AudioShape> ac3_in(const std::uint8_t* payload, const std::uint8_t* end) {
    if (end - payload < 4 || payload[1] == 0) return std::nullopt;
    const std::uint32_t pointer = be16(payload + 2);
    if (pointer != 0 && payload + 3 + pointer < end)
        if (auto shape = ac3_shape(payload + 3 + pointer, end)) return shape;
    for (const std::uint8_t* p = payload + 4; p + 8 <= end; ++p)
        if (auto shape = ac3_shape(p, end)) return shape;
    return std::nullopt;
}

// The header of a DVD linear-PCM packet: word length and channels.
std::optional<AudioShape> lpcm_in(const std::uint8_t* payload, const std::uint8_t* end) {
    if (end - payload < 7) return std::nullopt;
    const std::uint8_t format = payload[5];
    static constexpr std::int32_t kWordBits[4] = {16, 20, 24, 0};
    const std::int32_t bits = kWordBits[format >> 6];
    if (bits == 0) return std::nullopt;
    return AudioShape{(format & 7) + 1, bits};
}

// The first MPEG audio frame header of a packet: mono or two channels.
std::optional<AudioShape> mpeg_audio_in(const std::uint8_t* payload, const std::uint8_t* end) {
    for (const std::uint8_t* p = payload; p + 4 <= end; ++p) {
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
        const bool layer = (p[1] >> 1 & 3) != 0, rate = (p[2] >> 4) != 15, frequency = (p[2] >> 2 & 3) != 3;
        if (!layer || !rate || !frequency) continue;
        return AudioShape{(p[3] >> 6) == 3 ? 1 : 2, 0};
    }
    return std::nullopt;
}

void read_pack(const std::uint8_t* pack, PackFacts& facts) {
    if (!start_code(pack, 0xBA) || (pack[4] & 0xC0) != 0x40) return;  // an MPEG-2 pack
    if (auto buttons = button_count(pack)) facts.buttonCount = buttons;
    const std::uint8_t* const packEnd = pack + kSector;
    const std::uint8_t* p = pack + 14 + (pack[13] & 7);
    while (packEnd - p >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
        const std::uint8_t id = p[3];
        const std::uint8_t* const end = p + 6 + be16(p + 4);
        if (end > packEnd) return;
        const bool audio = id == 0xBD || (id >= 0xC0 && id <= 0xC7);
        if (audio && (p[6] & 0xC0) == 0x80 && p + 9 + p[8] < end) {
            const std::uint8_t* payload = p + 9 + p[8];
            std::optional<AudioShape> shape;
            std::size_t stream = kDvdAudioStreams;
            if (id != 0xBD) {
                stream = id & 7;
                shape = mpeg_audio_in(payload, end);
            } else if ((payload[0] & 0xF8) == 0x80) {
                stream = payload[0] & 7;
                shape = ac3_in(payload, end);
            } else if ((payload[0] & 0xF8) == 0xA0) {
                stream = payload[0] & 7;
                shape = lpcm_in(payload, end);
            }
            if (shape && stream < kDvdAudioStreams) facts.audio[stream] = shape;
        }
        p = end;
    }
}

}  // namespace

PackFacts read_packs(const std::uint8_t* data, std::size_t size) {
    PackFacts facts;
    for (std::size_t at = 0; at + kSector <= size; at += kSector) read_pack(data + at, facts);
    return facts;
}

}  // namespace graphrun
