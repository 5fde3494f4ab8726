#pragma once
// The small encodings of a Video CD: BCD bytes, MSF addresses, wait codes,
// play item numbers and list offsets.
#include <cstdint>

namespace cdpilot {

inline constexpr std::uint32_t kSectorBytes = 2048;      // user data of a sector
inline constexpr std::uint32_t kRawSectorBytes = 2352;   // a whole CD sector
inline constexpr std::uint32_t kRawHeaderBytes = 44;     // RIFF/CDXA header of a raw file
inline constexpr std::uint32_t kRawUserDataOffset = 24;  // sync, header, sub-header
inline constexpr std::uint32_t kSectorsPerSecond = 75;
inline constexpr std::uint32_t kMsfOffset = 150;         // the lead-in's two seconds

inline constexpr int from_bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
inline constexpr bool is_bcd(std::uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }
inline constexpr std::uint8_t to_bcd(int v) { return static_cast<std::uint8_t>((v / 10) * 16 + v % 10); }

// A BCD MSF address to a sector number (150 sectors before 00:02:00 are the
// lead-in); an address before 00:02:00 gives 0.
inline constexpr std::uint32_t msf_to_sector(const std::uint8_t* msf) {
    const int s = from_bcd(msf[0]) * 4500 + from_bcd(msf[1]) * 75 + from_bcd(msf[2]);
    return s < static_cast<int>(kMsfOffset) ? 0 : static_cast<std::uint32_t>(s) - kMsfOffset;
}
inline constexpr void sector_to_msf(std::uint32_t sector, std::uint8_t* msf) {
    const std::uint32_t s = sector + kMsfOffset;
    msf[0] = to_bcd(static_cast<int>(s / 4500 % 100));
    msf[1] = to_bcd(static_cast<int>(s / 75 % 60));
    msf[2] = to_bcd(static_cast<int>(s % 75));
}

// Waits in seconds; anything at or above kWaitInfinite waits for the user.
inline constexpr std::uint16_t kWaitInfinite = 0xFFFF;
inline constexpr bool is_infinite_wait(std::uint16_t seconds) { return seconds >= 0xF000; }
inline constexpr std::uint16_t wait_seconds(std::uint8_t code) {
    if (code == 255) return kWaitInfinite;
    if (code <= 60) return code;
    return static_cast<std::uint16_t>(code * 10 - 540);
}

// List offsets, in units of the disc's offset multiplier.
inline constexpr std::uint16_t kNoList = 0xFFFF;
inline constexpr std::uint16_t kFirstNonList = 0xFFF0;
inline constexpr std::uint16_t kMultiDefault = 0xFFFD;
inline constexpr std::uint16_t kMultiDefaultAlt = 0xFFFE;
inline constexpr bool names_list(std::uint16_t offset) { return offset < kFirstNonList; }

// Descriptor types.
inline constexpr std::uint8_t kPlayListType = 0x10;
inline constexpr std::uint8_t kSelectionListType = 0x18;
inline constexpr std::uint8_t kExtSelectionListType = 0x1A;
inline constexpr std::uint8_t kEndListType = 0x1F;
inline constexpr bool is_list_type(std::uint8_t t) {
    return t == kPlayListType || t == kSelectionListType || t == kExtSelectionListType;
}

// Play items: kind (kVcdItem* of IVideoCdNavigator.h) and index within it.
struct PlayItem {
    std::int32_t kind = 0;
    std::uint16_t index = 0;
    bool operator==(const PlayItem&) const = default;
};
PlayItem decode_play_item(std::uint16_t number);

inline constexpr std::uint32_t kMaxSegments = 1980;
inline constexpr std::uint32_t kMaxTracks = 100;         // track table entries
inline constexpr std::uint32_t kSegmentBlockSectors = 150;

}  // namespace cdpilot
