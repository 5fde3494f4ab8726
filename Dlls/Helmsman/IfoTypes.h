#pragma once
// Records shared by the information-file readers and the navigator.
#include <cstdint>
#include <string>
#include <vector>

namespace helmsman {

class ProgramChain;

// A program chain picked from a table: its 1-based number and the chain
// (owned by the table), or {0, nullptr}.
struct ChainChoice {
    unsigned number = 0;
    ProgramChain* chain = nullptr;
};

// One cell's sectors and flags, as the sequencer hands it to a play range.
struct CellInfo {
    bool seamless = false;
    bool interleaved = false;
    bool seamless_angle = false;
    bool vobu_still = false;
    std::uint32_t first_sector = 0;
    std::uint32_t last_sector = 0;  // inclusive
    std::uint32_t first_ilvu_end = 0;
    std::uint32_t last_vobu_start = 0;
    std::uint32_t start_time_ms = 0;
};

// One file's part of a cell: sectors from first to last inclusive, relative
// to the file when path is set, else disc sectors.
struct PlayRangeEntry {
    std::uint32_t first_sector = 0;
    std::uint32_t last_sector = 0;
    std::string path;
};
using PlayRange = std::vector<PlayRangeEntry>;

struct AudioFormat {
    int channels = 0;
    int bits_per_sample = 0;
    int sample_rate_khz = 0;
};

// Decoding of the attribute words shared by the video manager and title sets.
// Display mode from a video attribute word: 1 for 4:3; for 16:9 by the
// permitted display bits 3 (both), 5, 4, 2; 0 otherwise.
int display_mode_of(std::uint16_t video_attributes);
// flag: 1 when the attributes name PAL (bits 13-12 == 1). Result: 1 when
// the attribute word is non-zero.
int video_standard_of(std::uint16_t video_attributes, int& pal_flag);
// Fills format from the first two bytes of an audio attribute; returns the
// coding mode (bits 15-13).
int audio_format_of(std::uint16_t audio_attributes, AudioFormat& format);

// Hours, minutes, seconds (BCD) and a frame byte (rate in bits 7-6, BCD
// frames in bits 5-0) to milliseconds.
std::uint32_t bcd_time_ms(const std::uint8_t time[4]);

}  // namespace helmsman
