#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files, as the engines name them. A path may be a host path
// ("/home/x/disc/VIDEO_TS/VIDEO_TS.IFO") or a drive path in the engines'
// form ("D:\VIDEO_TS\Vts_01_0.ifo", either slash), which is resolved through
// the drive table (Drives.h) to the drive's folder, mount point or image.
// Names below a drive match case-insensitively. Files inside an image are
// read-only; a Mode 2 Form 2 file (a Video CD's MPEGAV\AVSEQ01.DAT) reads as
// RIFF/CDXA: a 44-byte header, then each sector's raw 2352 bytes.
namespace platform {

enum class Seek { Begin, Current, End };

class File {
public:
    virtual ~File() = default;
    // Reads up to size bytes at the current position; returns the count read
    // (0 at the end), or -1 on an error.
    virtual std::int64_t read(void* buffer, std::size_t size) = 0;
    // Moves the position; returns the new position or -1 (nothing moved).
    virtual std::int64_t seek(std::int64_t offset, Seek from) = 0;
    virtual std::int64_t size() const = 0;
    virtual std::int64_t tell() const = 0;
};

enum class OpenMode { Read, ReadWrite, CreateTruncate };

// Null when the file does not exist or cannot be opened.
std::unique_ptr<File> open_file(std::string_view path, OpenMode mode = OpenMode::Read);

struct DirectoryEntry {
    std::string name;
    bool is_directory = false;
    bool read_only = false;
    std::uint64_t size = 0;
};
// Entries of a folder, sorted by name (case-insensitively); nullopt when the
// folder cannot be read.
std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path);

bool file_exists(std::string_view path);
bool directory_exists(std::string_view path);

// The host path a path resolves to, when it is a plain file or folder (not a
// file inside an image).
std::optional<std::string> resolve_host_path(std::string_view path);

// A per-user writable folder (created on first use) for what the engines
// would write to "C:\" or the program folder: logs, password files.
std::string user_data_folder();

}  // namespace platform
