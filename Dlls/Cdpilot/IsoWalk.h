#pragma once
// Finds the MPEG track files of a Video CD whose folders the file view shows
// only in part, by reading its ISO 9660 directory sector by sector. Every
// directory record is bounded: a length of at least 34 bytes, within the
// sector, a name within the record.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cdpilot {

struct DirectoryRecord {
    std::string name;  // as recorded, without ";1"
    std::uint32_t extent = 0;
    std::uint32_t size = 0;
};

inline constexpr std::size_t kMinDirectoryRecord = 34;
inline constexpr std::size_t kMaxDirectoryRecords = 100;
inline constexpr std::size_t kMaxRecordName = 29;

// The records of one directory sector's 2048 bytes of user data, in order:
// a length byte of 0 ends the sector, as does a record shorter than 34 bytes
// or running past the sector; names of 30 bytes or more are skipped.
std::vector<DirectoryRecord> parse_directory_sector(std::span<const std::uint8_t> user_data);

// Reads the user data (2048 bytes) of one disc sector; false on failure.
using UserDataReader = std::function<bool(std::uint32_t sector, std::uint8_t* user_data)>;

struct TrackExtent {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // first sector after the file
};

// The track files (".DAT", ".MPG", ".RTF") of the MPEGAV (or MPEG2) folder,
// in directory order; empty when the folder or the volume cannot be read.
std::vector<TrackExtent> find_track_extents(const UserDataReader& read);

}  // namespace cdpilot
