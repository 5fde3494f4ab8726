#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Scsi.h"

// The drive table: which drive letters exist and what stands behind each.
// Both parts come from the settings (Settings.h):
//   - Declared drives: ORVEX_DRIVES="V=/path/disc.iso;W=/path/folder;X=/path/vcd.cue"
//     binds letters to an image (.iso/.img, .cue, .bin), a folder, or a
//     device node.
//   - Optical drives: the device nodes matching ORVEX_OPTICAL_DEVICES (a
//     glob pattern; default /dev/sr*; empty for none), in numeric order,
//     take the free letters from D on.
// The table is read afresh on every call, so a changed setting shows.
namespace platform {

class CdImage;

enum class DriveKind {
    Optical,  // a real drive, reached through SG_IO
    Image,    // a disc image file
    Folder,   // a folder: files, but no sectors
};

struct DriveInfo {
    char letter = 0;  // upper case
    DriveKind kind = DriveKind::Optical;
    std::string path;  // device node, image file or folder
};

// Every drive, sorted by letter. All of them are CD/DVD drives to callers.
std::vector<DriveInfo> list_drives();
std::optional<DriveInfo> find_drive(char letter);

// The SCSI device of a drive: SG_IO for an optical drive, the image answering
// MMC commands for an image drive, an empty drive for a folder. Null when the
// device node or image cannot be opened.
std::unique_ptr<ScsiDevice> open_drive_device(const DriveInfo& drive);

// The image of an image drive (shared by its users while they hold it),
// or null.
std::shared_ptr<const CdImage> open_drive_image(const DriveInfo& drive);

// Where an optical drive's disc is mounted, if it is.
std::optional<std::string> mount_point(const DriveInfo& drive);

}  // namespace platform
