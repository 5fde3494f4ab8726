#pragma once
// The Video CD's own files: INFO.VCD, ENTRIES.VCD (INFO.SVD, ENTRIES.SVD on
// a Super Video CD) and the user data of any file of the disc, whichever of
// the two layouts the file shows (raw 2352-byte sectors behind a 44-byte
// RIFF/CDXA header, or plain 2048-byte sectors). The parsers take the bytes
// of sector 0 and trust nothing in them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "VcdFormat.h"

namespace cdpilot {

inline constexpr std::uint16_t kVersionVcd2 = 0x0200;      // version 2, profile 0
inline constexpr std::uint16_t kVersionSuperVcd = 0x0100;  // version 1, profile 0

struct InfoVcd {
    bool read = false;              // the file was read (the fields below are its own)
    bool video_cd = false;          // signed "VIDEO_CD"
    bool super_vcd = false;         // signed "SUPERVCD" or "HQ-VCD"
    std::uint16_t version = 0;      // version byte and profile tag, as one big-endian word
    std::array<std::uint8_t, 13> pal_flags{};
    std::uint32_t psd_size = 0;     // bytes of PSD.VCD
    std::uint32_t first_segment_sector = 0;
    std::uint8_t offset_multiplier = 0;
    std::uint16_t max_list_id = 0;
    std::uint16_t segment_count = 0;  // at most kMaxSegments
    std::array<std::uint8_t, kMaxSegments> segment_content{};

    // The PAL bit of MPEG track `track` (from 0); 0 past the table.
    bool is_pal(std::uint32_t track) const;
    // Signed and versioned as a disc that may carry playback control: a
    // Video CD 2.0 ("VIDEO_CD", version 2) or a Super Video CD ("SUPERVCD"
    // or "HQ-VCD", version 1).
    bool with_playback_control() const;
};

// Sector 0 of INFO.VCD; a short sector leaves `read` false.
InfoVcd parse_info(std::span<const std::uint8_t> sector);

inline constexpr std::uint16_t kNoTrack = 0xFFFF;

struct EntryPoint {
    std::uint16_t track = kNoTrack;  // MPEG track index (disc track number - 2); kNoTrack when unreadable
    std::uint32_t sector = 0;        // disc sector of the entry
};

// Sector 0 of ENTRIES.VCD: empty unless signed "ENTRYVCD" or "ENTRYSVD"
// (any case). The count is bounded by what the sector holds; track numbers
// are BCD.
std::vector<EntryPoint> parse_entries(std::span<const std::uint8_t> sector);
inline constexpr std::uint32_t kMaxEntries = (kSectorBytes - 12) / 4;

// Length in sectors of a file of `size` bytes, by its layout (a plain
// file's short last sector counts).
bool is_raw_layout(std::uint64_t size);
std::uint32_t file_sectors(std::uint64_t size);

// The user data of `count` sectors from `first` of the file at `path`
// (fewer at the file's end); nullopt when the file does not open.
std::optional<std::vector<std::uint8_t>> read_user_data(std::string_view path, std::uint32_t first,
                                                        std::uint32_t count);
// Length in sectors of the file at `path`; nullopt when it does not open.
std::optional<std::uint32_t> file_length_sectors(std::string_view path);

}  // namespace cdpilot
