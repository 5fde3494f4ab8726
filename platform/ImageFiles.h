#pragma once
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "File.h"

// The files of a disc, for File.cpp: an ISO 9660 file system read through
// the disc's sectors (an image, or a drive through SG_IO). A file in Mode 2 Form 2 sectors (a Video CD's
// MPEGAV\AVSEQ01.DAT) reads as a RIFF/CDXA file: a 44-byte header, then each
// sector's raw 2352 bytes.
namespace platform {

class DiscSectors;

namespace image_files {

inline constexpr std::size_t kCdxaHeaderBytes = 44;

// `inside` is the path below the drive root, either slash.
std::unique_ptr<File> open(std::shared_ptr<const DiscSectors> image, std::string_view inside);
std::optional<std::vector<DirectoryEntry>> list(const std::shared_ptr<const DiscSectors>& image, std::string_view inside);
// nullopt: nothing there; true: a folder; false: a file.
std::optional<bool> is_directory(const std::shared_ptr<const DiscSectors>& image, std::string_view inside);

}  // namespace image_files
}  // namespace platform
