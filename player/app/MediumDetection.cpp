#include "MediumDetection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>

#include "CdToc.h"
#include "Drives.h"
#include "File.h"
#include "MainCtrl.h"

namespace app {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The extension of the file's own name, from its last period, lower case;
// empty when the name has none. A period in a folder name is not one.
std::string Extension(std::string_view file_name) {
    const std::size_t slash = file_name.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot));
}

// Whether the folder below the drive root holds an entry; with a suffix,
// one whose name ends in it (either case).
bool FolderHolds(char letter, std::string_view folder, std::string_view suffix = {}) {
    const std::string path = std::string(1, letter) + ":\\" + std::string(folder);
    const auto entries = platform::list_directory(path);
    if (!entries) return false;
    return std::any_of(entries->begin(), entries->end(), [&](const platform::DirectoryEntry& e) {
        if (e.name == "." || e.name == "..") return false;
        return suffix.empty() || Lower(e.name).ends_with(suffix);
    });
}

bool HoldsAudioTracks(char letter) {
    if (FolderHolds(letter, "", ".cda")) return true;
    const auto toc = platform::read_cd_toc(letter);
    return toc && std::any_of(toc->tracks.begin(), toc->tracks.end(), [](const auto& t) { return t.audio; });
}

// An image drive whose image file is there but whose disc cannot be read
// at all (its data file missing or empty, its cue sheet or file system
// garbled). Not an empty drive: the person is told why nothing plays.
bool HoldsUnreadableImage(char letter) {
    const auto drive = platform::find_drive(letter);
    if (!drive || drive->kind != platform::DriveKind::Image) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(drive->path, ec)) return false;
    return !platform::list_directory(std::string(1, letter) + ":\\");
}

}  // namespace

int DetectDiscMedium(char drive_letter) {
    if (!std::isalpha(static_cast<unsigned char>(drive_letter))) return kMediaNone;
    if (FolderHolds(drive_letter, "VIDEO_TS")) return kMediaDvd;
    // A Super Video CD keeps its segment items as .mpg files and its tracks
    // in MPEG2.
    if (FolderHolds(drive_letter, "SEGMENT", ".dat") || FolderHolds(drive_letter, "SEGMENT", ".mpg"))
        return kMediaVcd20;
    if (FolderHolds(drive_letter, "MPEGAV") || FolderHolds(drive_letter, "MPEG2")) return kMediaVcd11;
    if (HoldsAudioTracks(drive_letter)) return kMediaAudioCd;
    // The Video CD navigator looks at what there is and reports why it
    // cannot play it.
    if (HoldsUnreadableImage(drive_letter)) return kMediaVcd11;
    return kMediaNone;
}

bool IsGraphFile(std::string_view file_name) {
    static constexpr std::array<std::string_view, 8> kFilePlayerKinds = {".vob", ".dat", ".mpg", ".mpeg",
                                                                         ".dcr", ".mp3", ".mp2", ".ac3"};
    const std::string ext = Extension(file_name);
    return std::find(kFilePlayerKinds.begin(), kFilePlayerKinds.end(), ext) == kFilePlayerKinds.end();
}

bool IsAudioOnlyFile(std::string_view file_name) {
    const std::string ext = Extension(file_name);
    return ext == ".mp3" || ext == ".mp2" || ext == ".ac3";
}

}  // namespace app
