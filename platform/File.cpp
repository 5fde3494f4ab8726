// Host files and drive paths. A drive path ("D:\VIDEO_TS\VTS_01_0.IFO") is
// resolved component by component, case-insensitively, below the folder the
// drive table binds to its letter (a folder drive, or an optical drive's
// mount point), or inside the drive's disc image.
#include "File.h"

#include "CdImage.h"
#include "Drives.h"
#include "ImageFiles.h"
#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for the whole length of a. The casts
    // matter too: tolower is undefined for negative values, which bytes above 0x7F become where
    // char is signed.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// What a drive letter stands for: a host folder (a folder drive, or the
// mount point of an optical drive that cannot be reached through SG_IO) or
// disc sectors (an image, or the optical drive itself, which also shows
// Form 2 files).
struct DriveTarget {
    // Empty when image is set; callers test image first and use the folder only when it is null.
    std::string folder;
    std::shared_ptr<const DiscSectors> image;
};

std::optional<DriveTarget> drive_target(char letter) {
    auto drive = find_drive(letter);
    if (!drive) return std::nullopt;
    switch (drive->kind) {
    case DriveKind::Folder: {
        struct stat st{};
        if (::stat(drive->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return DriveTarget{drive->path, nullptr};
        return std::nullopt;
    }
    case DriveKind::Optical:
        // A drive whose sectors can be read never gets as far as the mount point, even if its disc
        // is mounted.
        if (auto sectors = drive_sectors(open_drive_device(*drive))) return DriveTarget{{}, std::move(sectors)};
        if (auto where = mount_point(*drive)) return DriveTarget{*where, nullptr};
        return std::nullopt;
    case DriveKind::Image:
        if (auto image = open_drive_image(*drive)) return DriveTarget{{}, std::move(image)};
        return std::nullopt;
    }
    return std::nullopt;
}

// Finds `name` in `folder`, ignoring case; an exact match wins.
std::optional<std::string> find_entry(const std::string& folder, std::string_view name) {
    std::string exact = folder + "/" + std::string(name);
    struct stat st{};
    // One stat settles the common case, and the folder is scanned only when the spelling differs.
    // If several names then match, the first one readdir delivers is taken.
    if (::stat(exact.c_str(), &st) == 0) return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        if (iequals(e->d_name, name)) {
            found = folder + "/" + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// "D:" alone counts, and so does "D:name", which is resolved from the drive's root since there is
// no current folder per drive.
bool is_drive_path(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Owns the descriptor and closes it when destroyed. The position is the kernel's own, so read,
// seek and tell work on the same one.
class HostFile final : public File {
public:
    explicit HostFile(int fd) : m_fd(fd) {}
    ~HostFile() override { ::close(m_fd); }
    std::int64_t read(void* buffer, std::size_t size) override {
        std::size_t total = 0;
        auto* out = static_cast<char*>(buffer);
        // One read call may deliver less than was asked, so this repeats until the buffer is full
        // or the file ends. An error after some data returns that data: if 2048 of 3000 bytes came
        // before the failure, the result is 2048, not -1.
        while (total < size) {
            ssize_t n = ::read(m_fd, out + total, size - total);
            if (n < 0) return total > 0 ? static_cast<std::int64_t>(total) : -1;
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        return static_cast<std::int64_t>(total);
    }
    std::int64_t seek(std::int64_t offset, Seek from) override {
        int whence = from == Seek::Begin ? SEEK_SET : from == Seek::Current ? SEEK_CUR : SEEK_END;
        off_t r = ::lseek(m_fd, offset, whence);
        return r < 0 ? -1 : r;
    }
    std::int64_t size() const override {
        struct stat st{};
        return ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    }
    std::int64_t tell() const override {
        // Seeking by zero from the current position reports it without moving it.
        off_t r = ::lseek(m_fd, 0, SEEK_CUR);
        return r < 0 ? -1 : r;
    }

private:
    int m_fd;
};

}  // namespace

// A host path comes back unchanged and unchecked, so it may name something that does not exist. A
// drive path succeeds only if each component is found, and comes back in the spelling the host
// uses.
std::optional<std::string> resolve_host_path(std::string_view path) {
    if (!is_drive_path(path)) return std::string(path);
    auto target = drive_target(path[0]);
    if (!target || target->image) return std::nullopt;
    std::string current = target->folder;
    std::string_view rest = path.substr(2);
    // With the drive's folder at /disc, "D:\VIDEO_TS\\a.ifo" may walk through /disc/Video_TS to
    // /disc/Video_TS/A.IFO. The leading and the doubled separator give empty parts, which are
    // skipped, as a trailing one would be.
    while (!rest.empty()) {
        auto sep = rest.find_first_of("\\/");
        std::string_view part = rest.substr(0, sep);
        if (!part.empty() && part != ".") {
            auto next = find_entry(current, part);
            if (!next) return std::nullopt;
            current = *next;
        }
        // This must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut
        // off, and the loop would not end.
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
    }
    return current;
}

std::unique_ptr<File> open_file(std::string_view path, OpenMode mode) {
    // An image is settled here for good: any mode but Read gives null, and no host path is tried.
    if (is_drive_path(path)) {
        if (auto target = drive_target(path[0]); target && target->image)
            return mode == OpenMode::Read ? image_files::open(target->image, path.substr(2)) : nullptr;
    }
    std::optional<std::string> host;
    if (mode == OpenMode::CreateTruncate && is_drive_path(path)) {
        // The folder must exist; the file itself may not.
        auto slash = path.find_last_of("\\/");
        // Creating on a drive needs a separator, so "D:new.log" is refused here. For "D:\new.log"
        // the part before the slash is "D:", which resolves to the drive's own folder.
        if (slash == std::string_view::npos) return nullptr;
        auto folder = resolve_host_path(path.substr(0, slash));
        if (!folder) return nullptr;
        host = *folder + "/" + std::string(path.substr(slash + 1));
    } else {
        host = resolve_host_path(path);
    }
    if (!host) return nullptr;
    int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::ReadWrite ? O_RDWR : (O_RDWR | O_CREAT | O_TRUNC);
    // The permission bits count only when O_CREAT makes a new file, and the umask narrows them.
    // O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(host->c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st{};
    // Opening a folder with O_RDONLY succeeds, so folders are turned away here. No HostFile owns
    // the descriptor yet, hence the explicit close.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<HostFile>(fd);
}

std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
    if (is_drive_path(path)) {
        if (auto target = drive_target(path[0]); target && target->image)
            return image_files::list(target->image, path.substr(2));
    }
    auto host = resolve_host_path(path);
    if (!host) return std::nullopt;
    DIR* dir = ::opendir(host->c_str());
    if (!dir) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        std::string full = *host + "/" + name;
        // stat follows symbolic links, so a link whose target is gone is left out of the list
        // instead of failing the whole call.
        if (::stat(full.c_str(), &st) != 0) continue;
        entries.push_back({name, S_ISDIR(st.st_mode), ::access(full.c_str(), W_OK) != 0,
                           static_cast<std::uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    return entries;
}

bool file_exists(std::string_view path) {
    if (is_drive_path(path)) {
        if (auto target = drive_target(path[0]); target && target->image)
            return image_files::is_directory(target->image, path.substr(2)) == false;
    }
    auto host = resolve_host_path(path);
    struct stat st{};
    // Only regular files count: a folder or a device node at this path gives false.
    return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(std::string_view path) {
    if (is_drive_path(path)) {
        if (auto target = drive_target(path[0]); target && target->image)
            return image_files::is_directory(target->image, path.substr(2)) == true;
    }
    auto host = resolve_host_path(path);
    struct stat st{};
    return host && ::stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string user_data_folder() {
    std::string base = settings().get(Setting::DataHome);
    if (base.empty()) {
        const std::string home = settings().get(Setting::Home);
        base = home.empty() ? "/tmp" : home + "/.local/share";
    }
    // Making a folder that exists merely fails, so each call can repeat both steps. The base goes
    // first because mkdir creates a single level. With Home at /home/x and no DataHome, the result
    // is /home/x/.local/share/orvex.
    std::string folder = base + "/orvex";
    ::mkdir(base.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

}  // namespace platform
