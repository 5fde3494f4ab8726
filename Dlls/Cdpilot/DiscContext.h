#pragma once
// What the disc in one drive is, and on a Video CD its track table, entry
// points and INFO.VCD header. Made once per disc by the navigator; read
// only afterwards. Paths are drive paths ("X:\MPEGAV\AVSEQ01.DAT"), which
// the platform's file layer resolves; nothing changes the working folder.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IsoWalk.h"
#include "VcdFiles.h"

namespace cdpilot {

enum class DiscType : std::int32_t {
    None = 0,
    VideoCd = 1,   // MPEGAV, CDI and VCD visible (or CDI missing on a disc whose
                   // INFO file signs it a Video CD 2.0 or a Super Video CD): read through files
    AudioCd = 2,
    Other = 3,
    PlaySequence = 6,  // a Video CD 2.0 whose play sequence descriptor loaded
    RawVideoCd = 7,    // two of the three folders visible, no playback control: raw sectors
};

// Folder and file names: a Super Video CD names them MPEG2, SVCD, .SVD.
struct DiscLayout {
    std::string tracks = "MPEGAV";
    std::string info = "VCD";
    std::string suffix = ".VCD";
};

class DiscContext {
public:
    // Detects the disc in `drive` and reads its tables. `raw_reader`, when
    // given, replaces the disc manager for the directory walk (tests).
    explicit DiscContext(char drive, const UserDataReader* raw_reader = nullptr);
    virtual ~DiscContext() = default;
    DiscContext(const DiscContext&) = delete;
    DiscContext& operator=(const DiscContext&) = delete;

    char drive() const { return m_drive; }
    DiscType type() const { return m_type; }
    const DiscLayout& layout() const { return m_layout; }
    std::uint32_t track_count() const { return static_cast<std::uint32_t>(m_tracks.size()); }

    struct Track {
        std::string file;          // name in the track folder; empty on a raw disc
        std::uint32_t start = 0;   // disc sector
        std::uint32_t length = 0;  // sectors of the file (raw disc: of the extent)
    };
    const std::vector<Track>& tracks() const { return m_tracks; }
    const std::vector<EntryPoint>& entries() const { return m_entries; }
    const InfoVcd& info() const { return m_info; }

    // The entry's sector and track index; nullopt past the table.
    std::optional<EntryPoint> entry(std::uint32_t index) const;
    bool is_pal(std::uint32_t track) const { return m_info.is_pal(track); }

    // "X:\" + `relative`.
    std::string drive_path(std::string_view relative) const;

protected:
    // A context with no disc behind it (descriptors given in memory).
    struct NoDisc {};
    explicit DiscContext(NoDisc) : m_drive('\0') {}
    void set_type(DiscType type) { m_type = type; }

private:
    void detect();
    bool signed_with_playback_control() const;
    void scan_track_files();
    void read_entries();
    void walk_raw_directory(const UserDataReader* raw_reader);

    char m_drive;
    DiscType m_type = DiscType::None;
    DiscLayout m_layout;
    std::vector<Track> m_tracks;
    std::vector<EntryPoint> m_entries;
    InfoVcd m_info;
};

}  // namespace cdpilot
