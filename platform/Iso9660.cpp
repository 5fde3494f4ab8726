// ISO 9660 volume descriptor, path table and directory records.
#include "Iso9660.h"

#include <cctype>
#include <cstring>

#include "ByteSwap.h"

namespace platform::iso9660 {
namespace {

using orvex::corrupted;
using orvex::Error;
using orvex::ErrorKind;
using orvex::le16;
using orvex::le32;

// Turns raw 2048-byte sectors into volume, path table and directory data, with no state kept
// between calls. read_volume comes first, since its result locates both the root directory and the
// path table. From there a path can be followed in two ways: find_entry reads one directory per
// component and can end at a file, while find_folder_by_path_table searches records already loaded
// by read_path_table and finds folders only. Both split paths with next_component and match names
// with name_equals, so they agree on slashes, case and versions.
constexpr std::size_t kSector = 2048;
// These two limits bound how much a size field on the disc can make the code allocate or read: 32
// sectors here, 512 for a directory.
constexpr std::uint32_t kMaxPathTable = 64 * 1024;
constexpr std::uint32_t kMaxDirectory = 1024 * 1024;

Error io_error() { return {ErrorKind::Io, "sector read failed"}; }
Error not_found() { return {ErrorKind::Invalid, "no such file or folder"}; }

// The version goes first, because only then is the dot of "README.;1" the last character. The
// result is a view into the argument's own storage.
std::string_view strip_version(std::string_view name) {
    if (auto semi = name.find(';'); semi != std::string_view::npos) name = name.substr(0, semi);
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

// Splits off the first component of a path ("A\B\C" -> "A", rest "B\C").
std::string_view next_component(std::string_view& path) {
    while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.remove_prefix(1);
    auto sep = path.find_first_of("\\/");
    std::string_view part = path.substr(0, sep);
    // Without the npos case, sep + 1 would wrap to 0 and hand back the same path again, so the
    // callers' loops would not end.
    path = sep == std::string_view::npos ? std::string_view{} : path.substr(sep + 1);
    return part;
}

}  // namespace

bool name_equals(std::string_view recorded, std::string_view wanted) {
    recorded = strip_version(recorded);
    wanted = strip_version(wanted);
    if (recorded.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(recorded[i])) != std::tolower(static_cast<unsigned char>(wanted[i])))
            return false;
    return true;
}

orvex::Result<Volume> read_volume(const SectorReader& read) {
    std::uint8_t s[kSector];
    // Descriptors follow one another from sector 16 to the terminator (255).
    for (std::uint32_t lba = 16; lba < 16 + 32; ++lba) {
        if (!read(lba, s)) return io_error();
        // The signature is checked before the type byte, so a sector that is no descriptor ends
        // the search as corrupted instead of being skipped.
        if (std::memcmp(s + 1, "CD001", 5) != 0) return corrupted("no ISO 9660 volume descriptor");
        if (s[0] == 255) break;
        if (s[0] != 1) continue;
        Volume v;
        // The descriptor stores this number in both byte orders, little-endian first, so le32
        // reads the first copy. The root record's extent and size work the same way.
        v.block_count = le32(s + 80);
        // Extents are passed to the reader as sector numbers unconverted, which holds only while a
        // block equals a sector.
        if (le16(s + 128) != kSector) return Error{ErrorKind::Unsupported, "logical block size is not 2048"};
        v.path_table_size = le32(s + 132);
        v.path_table_extent = le32(s + 140);
        const std::uint8_t* root = s + 156;
        // 34 is the shortest record: 33 fixed bytes and a one-byte name.
        if (root[0] < 34) return corrupted("bad root directory record");
        v.root_extent = le32(root + 2);
        v.root_size = le32(root + 10);
        return v;
    }
    return corrupted("no primary volume descriptor");
}

orvex::Result<std::vector<PathTableRecord>> read_path_table(const SectorReader& read, const Volume& volume) {
    if (volume.path_table_size == 0 || volume.path_table_size > kMaxPathTable) return corrupted("bad path table size");
    const std::uint32_t sectors = (volume.path_table_size + kSector - 1) / kSector;
    std::vector<std::uint8_t> bytes(std::size_t{sectors} * kSector);
    for (std::uint32_t i = 0; i < sectors; ++i)
        if (!read(volume.path_table_extent + i, bytes.data() + std::size_t{i} * kSector)) return io_error();
    std::vector<PathTableRecord> records;
    std::size_t at = 0;
    // The recorded size, not the rounded buffer size, ends parsing, so filler after the table in
    // its last sector is not taken for records.
    const std::size_t end = volume.path_table_size;
    while (at + 8 <= end) {
        const std::uint8_t name_length = bytes[at];
        // A zero name length or a record running past the end stops the loop, and the records read
        // so far are still returned.
        if (name_length == 0 || at + 8 + name_length > end) break;
        PathTableRecord r;
        r.extent = le32(&bytes[at + 2]);
        r.parent = le16(&bytes[at + 6]);
        r.name.assign(reinterpret_cast<const char*>(&bytes[at + 8]), name_length);
        if (records.empty()) r.name.clear();  // the root is named by one zero byte
        records.push_back(std::move(r));
        // An odd name is followed by a pad byte, so lengths 5 and 6 both advance by 14.
        at += 8 + name_length + (name_length & 1);
    }
    if (records.empty()) return corrupted("empty path table");
    return records;
}

orvex::Result<std::vector<Entry>> read_directory(const SectorReader& read, std::uint32_t extent, std::uint32_t size) {
    std::uint8_t s[kSector];
    // Read before the size is known, since the "." record in this sector may have to supply it.
    // The loop below reuses the buffer for its first pass.
    if (!read(extent, s)) return io_error();
    if (size == 0) {
        if (s[0] < 34) return corrupted("bad directory record");
        size = le32(s + 10);  // the "." record's data length
    }
    if (size == 0 || size > kMaxDirectory) return corrupted("bad directory size");
    std::vector<Entry> entries;
    const std::uint32_t sectors = (size + kSector - 1) / kSector;
    for (std::uint32_t i = 0; i < sectors; ++i) {
        if (i > 0 && !read(extent + i, s)) return io_error();
        // Records never cross a sector; a zero length byte ends the sector.
        for (std::size_t at = 0; at + 33 < kSector && s[at] != 0;) {
            const std::size_t length = s[at];
            const std::size_t name_length = s[at + 32];
            // Checked before the name is copied: a 40-byte record can hold a name of at most 7
            // bytes, and none may run over the buffer's end.
            if (length < 33 || at + length > kSector || 33 + name_length > length)
                return corrupted("bad directory record");
            const std::uint8_t* r = s + at;
            at += length;
            if (name_length == 1 && (r[33] == 0 || r[33] == 1)) continue;  // "." and ".."
            Entry e;
            e.name.assign(reinterpret_cast<const char*>(r + 33), name_length);
            if (auto semi = e.name.find(';'); semi != std::string::npos) e.name.resize(semi);
            if (!e.name.empty() && e.name.back() == '.') e.name.pop_back();
            e.extent = le32(r + 2);
            e.size = le32(r + 10);
            e.directory = (r[25] & 0x02) != 0;
            // The system use area starts at an even offset: a 12-byte name ends at 45 and is
            // padded to 46, an 11-byte name ends at 44 and needs no pad. An XA record is taken
            // only if all 14 bytes fit in the directory record.
            const std::size_t use = 33 + name_length + ((name_length & 1) ? 0 : 1);
            if (use + 14 <= length && r[use + 6] == 'X' && r[use + 7] == 'A') {
                e.has_xa = true;
                std::memcpy(e.xa, r + use, 14);
            }
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

// Needs a table with at least the root record, which read_path_table guarantees on success. Each
// component is looked for among records whose parent is the current number. If "MPEGAV" is the
// third record, i is 2, found becomes 3, and table[2] gives the extent.
orvex::Result<std::uint32_t> find_folder_by_path_table(const std::vector<PathTableRecord>& table,
                                                      std::string_view folder) {
    std::size_t current = 1;  // record numbers are 1-based; 1 is the root
    while (true) {
        std::string_view part = next_component(folder);
        if (part.empty()) break;
        std::size_t found = 0;
        // Starts after the root, which is recorded as its own parent.
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (table[i].parent == current && name_equals(table[i].name, part)) {
                found = i + 1;
                break;
            }
        }
        if (!found) return not_found();
        current = found;
    }
    return table[current - 1].extent;
}

orvex::Result<Entry> find_entry(const SectorReader& read, const Volume& volume, std::string_view path) {
    Entry current;
    current.extent = volume.root_extent;
    current.size = volume.root_size;
    current.directory = true;
    for (int depth = 0;; ++depth) {
        std::string_view part = next_component(path);
        if (part.empty()) return current;
        // Reached only while components remain, so a file in the middle of a path counts as not
        // found. The depth limit stops very long paths.
        if (!current.directory || depth > 64) return not_found();
        auto entries = read_directory(read, current.extent, current.size);
        if (!entries) return entries.error();
        bool found = false;
        for (Entry& e : *entries) {
            if (name_equals(e.name, part)) {
                // Moved out because entries is destroyed at the end of this pass; the first
                // matching record wins.
                current = std::move(e);
                found = true;
                break;
            }
        }
        if (!found) return not_found();
    }
}

}  // namespace platform::iso9660
