/*
 * Works out from the root folder names what kind of disc is in the drive, then fills the track
 * table, entry points and INFO header. The constructor runs everything once and detect() must come
 * first: it sets the type that picks the route, and the folder names and suffix that later paths
 * are built from. A VideoCd is read through its files; a RawVideoCd gets its tracks from a
 * directory walk over raw sectors and has no entries or INFO. Other types leave the tables empty.
 * A read that fails is not reported; its table just stays empty or at its defaults.
 */
#include "DiscContext.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "File.h"
#include "IDiscManager.h"
#include "Library.h"
#include "VcdFormat.h"

namespace cdpilot {
namespace {

constexpr std::size_t kRootNamesLooked = 20;
// Track file names as a disc records them ("AVSEQ01.DAT"); a longer name
// is no track of a Video CD.
constexpr std::size_t kMaxTrackFileName = 19;

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool is_track_file_name(std::string_view name) {
    const std::string u = upper(name);
    return u.find(".DAT") != std::string::npos || u.find(".MPG") != std::string::npos;
}

using DvdMgrCreateFn = std::uint32_t (*)(IDiscManager**);
using DvdMgrDestroyFn = std::uint32_t (*)(IDiscManager*);

// The disc manager, bound for the directory walk only.
class DiscManagerBinding {
public:
    // Each failure here leaves m_manager null. read() then returns false, and the walk ends with
    // no tracks instead of an error.
    explicit DiscManagerBinding(char drive) {
        m_library = platform::Library::load("Spindle.Dll");
        if (!m_library) return;
        auto create = m_library->function<DvdMgrCreateFn>("DvdMgr_Create");
        if (!create || create(&m_manager) != 0 || !m_manager) {
            m_manager = nullptr;
            return;
        }
        // A manager that was created but reports an error or refuses the drive is destroyed at
        // once, so a non-null m_manager means one ready to read.
        if (m_manager->GetLastError() != 0 || m_manager->SetDriveLetter(drive) != 0) release();
    }
    ~DiscManagerBinding() { release(); }
    DiscManagerBinding(const DiscManagerBinding&) = delete;
    DiscManagerBinding& operator=(const DiscManagerBinding&) = delete;

    bool read(std::uint32_t sector, std::uint8_t* user_data) {
        if (!m_manager) return false;
        // ReadRaw delivers the whole raw sector, so it goes into a buffer of its own; the caller's
        // buffer has room for the user data alone.
        std::vector<std::uint8_t> raw(kRawSectorBytes);
        if (m_manager->ReadRaw(sector, raw.data(), 1) != 0) return false;
        std::memcpy(user_data, &raw[kRawUserDataOffset], kSectorBytes);
        return true;
    }

private:
    // The destroy function lives in the library, so this must run while m_library is still loaded.
    // Clearing the pointer makes a second call from the destructor harmless.
    void release() {
        if (m_manager && m_library)
            if (auto destroy = m_library->function<DvdMgrDestroyFn>("DvdMgr_Destroy")) destroy(m_manager);
        m_manager = nullptr;
    }
    std::unique_ptr<platform::Library> m_library;
    IDiscManager* m_manager = nullptr;
};

}  // namespace

DiscContext::DiscContext(char drive, const UserDataReader* raw_reader)
    : m_drive(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) {
    detect();
    if (m_type == DiscType::VideoCd) {
        scan_track_files();
        // Must follow scan_track_files(): it turns the running totals left there into disc
        // sectors.
        read_entries();
        if (auto info = read_user_data(drive_path(m_layout.info + "\\INFO" + m_layout.suffix), 0, 1))
            m_info = parse_info(*info);
    } else if (m_type == DiscType::RawVideoCd) {
        walk_raw_directory(raw_reader);
    }
}

std::string DiscContext::drive_path(std::string_view relative) const {
    std::string path{m_drive, ':', '\\'};
    path += relative;
    return path;
}

void DiscContext::detect() {
    m_type = DiscType::Other;
    const auto root = platform::list_directory(drive_path(""));
    if (!root) return;
    // Flags, not counters: a root with both MPEGAV and MPEG2 still scores 1 for tracks. MPEGAV,
    // CDI and VCD give 3; MPEGAV and VCD alone give 2.
    int tracks = 0, cdi = 0, info = 0;
    std::size_t directories = 0, files = 0;
    for (const auto& e : *root) {
        if (!e.is_directory || directories >= kRootNamesLooked) continue;
        ++directories;
        const std::string name = upper(e.name);
        if (name == "MPEGAV" || name == "MPEG2") {
            tracks = 1;
            if (name == "MPEG2") m_layout.tracks = name;
        } else if (name == "CDI") {
            cdi = 1;
        } else if (name == "VCD" || name == "SVCD") {
            info = 1;
            // The layout has to be set before signed_with_playback_control() below, which builds
            // the INFO path from it.
            if (name == "SVCD") m_layout.info = name, m_layout.suffix = ".SVD";
        }
    }
    const int found = tracks + cdi + info;
    if (found == 3) {
        m_type = DiscType::VideoCd;
        return;
    }
    if (found == 2) {
        // Most discs people burn have no CDI folder: a Video CD 2.0 or a
        // Super Video CD whose INFO file says so is read through its files
        // like one that has it, so its playback control is followed.
        m_type = (tracks && info && signed_with_playback_control()) ? DiscType::VideoCd : DiscType::RawVideoCd;
        return;
    }
    for (const auto& e : *root) {
        if (e.is_directory || files >= kRootNamesLooked) continue;
        ++files;
        if (upper(e.name) == "TRACK01.CDA") m_type = DiscType::AudioCd;
    }
}

// An INFO sector that cannot be read counts as unsigned, which sends the disc down the raw route.
bool DiscContext::signed_with_playback_control() const {
    const auto sector = read_user_data(drive_path(m_layout.info + "\\INFO" + m_layout.suffix), 0, 1);
    return sector && parse_info(*sector).with_playback_control();
}

void DiscContext::scan_track_files() {
    const auto folder = platform::list_directory(drive_path(m_layout.tracks));
    if (!folder) return;
    // Only accepted files add to the total: lengths of 1000 and 5000 sectors give starts 0 and
    // 1000.
    std::uint32_t total = 0;
    for (const auto& e : *folder) {
        if (e.is_directory || m_tracks.size() >= kMaxTracks - 1) continue;
        if (!is_track_file_name(e.name) || e.name.size() > kMaxTrackFileName) continue;
        const auto length = file_length_sectors(drive_path(m_layout.tracks + "\\" + e.name));
        if (!length) continue;
        m_tracks.push_back({e.name, total, *length});
        total += *length;
    }
}

void DiscContext::read_entries() {
    const auto sector = read_user_data(drive_path(m_layout.info + "\\ENTRIES" + m_layout.suffix), 0, 1);
    if (!sector) return;
    m_entries = parse_entries(*sector);
    if (m_entries.empty()) return;
    // The file view gives running totals; the entries give disc sectors:
    // each track starts at its first entry point.
    const std::uint32_t first = m_entries.front().sector;
    // A track without an entry point of its own keeps this estimate. With a first entry at 600,
    // starts 0 and 1000 become 600 and 1600.
    for (auto& t : m_tracks) t.start += first;
    std::size_t j = 0;
    for (const auto& e : m_entries) {
        // Moving j on lets only a track's first entry set its start: an entry for track 1 at 1750
        // replaces 1600, and later entries of that track are passed over.
        if (j < m_tracks.size() && e.track == j) m_tracks[j++].start = e.sector;
    }
}

void DiscContext::walk_raw_directory(const UserDataReader* raw_reader) {
    std::vector<TrackExtent> extents;
    if (raw_reader) {
        extents = find_track_extents(*raw_reader);
    } else {
        DiscManagerBinding manager(m_drive);
        extents = find_track_extents([&](std::uint32_t s, std::uint8_t* out) { return manager.read(s, out); });
    }
    // An end at or before the start gives length 0, since the unsigned subtraction would wrap to a
    // huge length.
    for (const auto& e : extents) m_tracks.push_back({"", e.start, e.end > e.start ? e.end - e.start : 0});
}

std::optional<EntryPoint> DiscContext::entry(std::uint32_t index) const {
    if (index >= m_entries.size()) return std::nullopt;
    return m_entries[index];
}

}  // namespace cdpilot
