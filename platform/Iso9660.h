#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

// ISO 9660 structures read through any source of 2048-byte sectors: an
// image, or a drive through its read command. Every length and offset taken
// from the disc is checked against the sector it lies in; a read failure is
// ErrorKind::Io, anything malformed ErrorKind::Corrupted.
namespace platform::iso9660 {

// Reads one 2048-byte logical sector; false on failure.
using SectorReader = std::function<bool(std::uint32_t lba, std::uint8_t* out)>;

struct Volume {
    std::uint32_t block_count = 0;
    std::uint32_t root_extent = 0;
    std::uint32_t root_size = 0;
    std::uint32_t path_table_size = 0;     // bytes
    std::uint32_t path_table_extent = 0;   // of the little-endian (type L) table
};

struct Entry {
    std::string name;  // as recorded, without the ";1" version
    std::uint32_t extent = 0;
    std::uint32_t size = 0;  // bytes
    bool directory = false;
    bool has_xa = false;
    std::uint8_t xa[14] = {};  // the CD-ROM XA record: owner, attributes, "XA", file number
    // XA attribute bit: the file is in Mode 2 Form 2 sectors.
    bool form2() const { return has_xa && (xa[4] & 0x10) != 0; }
};

struct PathTableRecord {
    std::string name;  // empty for the root
    std::uint32_t extent = 0;
    std::uint16_t parent = 0;  // 1-based number of the parent record
};

// The primary volume descriptor, from sector 16 on.
orvex::Result<Volume> read_volume(const SectorReader& read);
// The whole path table (at most 64 KiB), in recorded order.
orvex::Result<std::vector<PathTableRecord>> read_path_table(const SectorReader& read, const Volume& volume);
// Every entry of a directory but "." and "..". size 0 takes the size from
// the directory's own "." record. At most 1 MiB of directory is read.
orvex::Result<std::vector<Entry>> read_directory(const SectorReader& read, std::uint32_t extent, std::uint32_t size = 0);

// Whole-name comparison, ignoring case, the ";n" version and the dot of a
// name without extension ("README.;1" equals "README").
bool name_equals(std::string_view recorded, std::string_view wanted);

// Follows a path of folder names ("VIDEO_TS", "MPEGAV", "A\B"; either
// slash; empty = the root) through the path table; the folder's extent.
orvex::Result<std::uint32_t> find_folder_by_path_table(const std::vector<PathTableRecord>& table,
                                                      std::string_view folder);
// Follows a path from the root through directory records; the entry found
// (for the empty path, the root itself).
orvex::Result<Entry> find_entry(const SectorReader& read, const Volume& volume, std::string_view path);

}  // namespace platform::iso9660
