#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// The table of contents of the disc in a drive (READ TOC format 0): what a
// CD audio player needs to find its tracks.
namespace platform {

class ScsiDevice;

struct CdTocTrack {
    std::uint8_t number = 0;
    std::uint32_t start = 0;  // logical block address of INDEX 01
    bool audio = false;
};

struct CdToc {
    std::vector<CdTocTrack> tracks;  // in disc order
    std::uint32_t lead_out = 0;      // address of the lead-out: the end of the last track

    // The sector after a track's last: the next track's start or the lead-out.
    std::uint32_t track_end(std::size_t index) const {
        return index + 1 < tracks.size() ? tracks[index + 1].start : lead_out;
    }
};

// Reads the table of contents; nothing when the command fails (no disc, not
// ready) or the answer is not a table of tracks.
std::optional<CdToc> read_cd_toc(ScsiDevice& device);
// The same for a drive of the drive table, by letter (either case).
std::optional<CdToc> read_cd_toc(char drive_letter);

}  // namespace platform
