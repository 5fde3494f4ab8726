/*
 * Finds the track files by following the ISO 9660 chain through the caller's sector reader: volume
 * descriptor, path table, root directory, track folder, files. One buffer serves every read, so
 * each address is taken out before the next read overwrites it. Just one sector of the root and
 * one of the folder are examined. A failed read at any step returns an empty list.
 */
#include "IsoWalk.h"

#include <algorithm>
#include <cctype>

#include "ByteSwap.h"
#include "VcdFormat.h"

namespace cdpilot {
namespace {

constexpr std::uint32_t kVolumeDescriptorSector = 16;
constexpr std::size_t kPathTableBigEndian = 148;  // in the primary volume descriptor

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Names arrive with the version already cut off. The dot test also drops a directory's records for
// itself and its parent, whose names are a single byte.
bool is_track_file(const std::string& name) {
    const auto dot = name.find('.');
    if (dot == std::string::npos) return false;
    const std::string ext = upper(name.substr(dot + 1));
    return ext.find("DAT") != std::string::npos || ext.find("RTF") != std::string::npos ||
           ext.find("MPG") != std::string::npos;
}

}  // namespace

std::vector<DirectoryRecord> parse_directory_sector(std::span<const std::uint8_t> data) {
    std::vector<DirectoryRecord> records;
    data = data.first(std::min<std::size_t>(data.size(), kSectorBytes));
    std::size_t pos = 0;
    while (pos < data.size() && records.size() < kMaxDirectoryRecords) {
        const std::size_t length = data[pos];
        // The minimum length keeps the fixed fields and r[32] within the data, and makes pos
        // advance on each pass.
        if (length < kMinDirectoryRecord || pos + length > data.size()) break;
        const std::uint8_t* r = &data[pos];
        const std::size_t name_length = r[32];
        // A name that does not fit skips this record alone, as its length still leads to the next.
        // "AVSEQ01.DAT;1" has 13 bytes and needs a length of at least 46.
        if (name_length <= kMaxRecordName && 33 + name_length <= length) {
            DirectoryRecord rec;
            rec.name.assign(reinterpret_cast<const char*>(r + 33), name_length);
            if (const auto semi = rec.name.find(';'); semi != std::string::npos) rec.name.resize(semi);
            // The standard stores these numbers in both byte orders; offsets 6 and 14 are the
            // big-endian copies.
            rec.extent = orvex::be32(r + 6);
            rec.size = orvex::be32(r + 14);
            records.push_back(std::move(rec));
        }
        pos += length;
    }
    return records;
}

std::vector<TrackExtent> find_track_extents(const UserDataReader& read) {
    std::vector<TrackExtent> tracks;
    std::vector<std::uint8_t> sector(kSectorBytes);
    if (!read(kVolumeDescriptorSector, sector.data())) return tracks;
    if (!read(orvex::be32(&sector[kPathTableBigEndian]), sector.data())) return tracks;
    // The first path table record is the root: its extent follows the
    // name length and extended-attribute bytes.
    const std::uint32_t root = orvex::be32(&sector[2]);
    if (!read(root, sector.data())) return tracks;
    std::uint32_t folder = 0;
    for (const auto& rec : parse_directory_sector(sector)) {
        const std::string name = upper(rec.name);
        if (name == "MPEGAV" || name == "MPEG2") {
            folder = rec.extent;
            break;
        }
    }
    if (folder == 0 || !read(folder, sector.data())) return tracks;
    for (const auto& rec : parse_directory_sector(sector)) {
        if (!is_track_file(rec.name) || tracks.size() >= kMaxTracks - 1) continue;
        // A file at sector 1000 with 4096000 bytes covers 2000 sectors, so its end is 3000.
        tracks.push_back({rec.extent, rec.extent + rec.size / kSectorBytes});
    }
    return tracks;
}

}  // namespace cdpilot
