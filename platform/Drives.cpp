// The drive table of the settings and the system's optical drives.
#include "Drives.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <glob.h>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include "CdImage.h"
#include "Settings.h"

namespace platform {
namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A path that cannot be examined counts as an image too; the failure then shows when the image is
// opened.
DriveKind kind_of(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return DriveKind::Folder;
        if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return DriveKind::Optical;
    }
    return DriveKind::Image;
}

std::vector<std::string> optical_nodes() {
    const std::string pattern = settings().get(Setting::OpticalDevices);
    std::vector<std::string> nodes;
    // An empty setting turns the search for optical drives off.
    if (pattern.empty()) return nodes;
    glob_t g{};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) nodes.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    // sr2 before sr10: shorter names first, then by name.
    std::sort(nodes.begin(), nodes.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return nodes;
}

// Images stay open while anyone holds them, so every file of a mounted image
// shares one set of descriptors.
std::shared_ptr<const CdImage> shared_image(const std::string& path) {
    static std::mutex mutex;
    // Weak references let an image close with its last user; expired entries are swept out on the
    // next call.
    static std::vector<std::pair<std::string, std::weak_ptr<const CdImage>>> open;
    // Held while opening as well, so two threads asking for the same path cannot both open it.
    std::lock_guard lock(mutex);
    std::erase_if(open, [](const auto& item) { return item.second.expired(); });
    for (const auto& [p, weak] : open)
        if (p == path)
            if (auto image = weak.lock()) return image;
    std::shared_ptr<const CdImage> image = CdImage::open(path);
    // A failed open is not remembered, so the next call tries again.
    if (image) open.emplace_back(path, image);
    return image;
}

}  // namespace

// Entries of the settings table take their letters first, then the optical drives found fill the
// free letters from D on. With "D=/a;e=/b" in the table, the first optical drive becomes F.
std::vector<DriveInfo> list_drives() {
    std::vector<DriveInfo> drives;
    auto taken = [&](char letter) {
        return std::any_of(drives.begin(), drives.end(), [&](const DriveInfo& d) { return d.letter == letter; });
    };
    {
        const std::string table = settings().get(Setting::Drives);
        // A view into `table`, which therefore has to outlive the loop.
        std::string_view all(table);
        while (!all.empty()) {
            auto end = all.find(';');
            std::string_view item = all.substr(0, end);
            // Malformed items and those with an empty path are skipped without ending the parse.
            // When a letter occurs twice, the first entry wins.
            if (item.size() > 2 && item[1] == '=' && std::isalpha(static_cast<unsigned char>(item[0])) &&
                !taken(upper(item[0]))) {
                std::string path(item.substr(2));
                drives.push_back({upper(item[0]), kind_of(path), path});
            }
            if (end == std::string_view::npos) break;
            all.remove_prefix(end + 1);
        }
    }
    char next = 'D';
    for (const std::string& node : optical_nodes()) {
        while (next <= 'Z' && taken(next)) ++next;
        // With no letters left, the remaining optical drives are left out.
        if (next > 'Z') break;
        drives.push_back({next++, DriveKind::Optical, node});
    }
    std::sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<DriveInfo> find_drive(char letter) {
    // The list is rebuilt on every call, so a changed setting or a newly attached drive shows up
    // at once.
    letter = upper(letter);
    for (DriveInfo& d : list_drives())
        if (d.letter == letter) return d;
    return std::nullopt;
}

std::unique_ptr<ScsiDevice> open_drive_device(const DriveInfo& drive) {
    switch (drive.kind) {
    case DriveKind::Optical: return open_sg_device(drive.path);
    // A folder has no sectors to offer, so its device is created without an image.
    case DriveKind::Folder: return open_image_device(nullptr);
    case DriveKind::Image: {
        auto image = shared_image(drive.path);
        return image ? open_image_device(std::move(image)) : nullptr;
    }
    }
    return nullptr;
}

std::shared_ptr<const CdImage> open_drive_image(const DriveInfo& drive) {
    return drive.kind == DriveKind::Image ? shared_image(drive.path) : nullptr;
}

// Looks for the mount whose device has the same device number as the drive. Comparing numbers
// rather than names also matches a drive reached through a symbolic link.
std::optional<std::string> mount_point(const DriveInfo& drive) {
    if (drive.kind != DriveKind::Optical) return std::nullopt;
    struct stat node{};
    if (::stat(drive.path.c_str(), &node) != 0) return std::nullopt;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, where;
        fields >> device >> where;
        struct stat st{};
        // Entries such as proc or tmpfs have no device path and are passed over.
        if (device.empty() || device[0] != '/' || ::stat(device.c_str(), &st) != 0) continue;
        if (S_ISBLK(st.st_mode) && st.st_rdev == node.st_rdev) {
            // Spaces and the like are written as octal escapes.
            std::string decoded;
            for (std::size_t i = 0; i < where.size(); ++i) {
                auto octal = [&](std::size_t k) { return k < where.size() && where[k] >= '0' && where[k] <= '7'; };
                if (where[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
                    // Three octal digits make one byte: "\040" is (0 << 6) | (4 << 3) | 0 = 32, a
                    // space.
                    decoded += static_cast<char>(((where[i + 1] - '0') << 6) | ((where[i + 2] - '0') << 3) | (where[i + 3] - '0'));
                    // The loop's own increment skips the fourth character of the escape.
                    i += 3;
                } else {
                    decoded += where[i];
                }
            }
            return decoded;
        }
    }
    return std::nullopt;
}

}  // namespace platform
