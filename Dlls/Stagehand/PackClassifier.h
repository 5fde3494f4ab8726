#pragma once
#include <cstddef>
#include <cstdint>

namespace stagehand {

inline constexpr std::size_t kSectorSize = 2048;

enum PackKind : std::int32_t {
    kPackOther = 0,
    kPackSystemHeader = 1,
    kPackNav = 2,
    kPackVideo = 3,
    kPackMpegAudio = 4,     // streams 0xC0-0xCF
    kPackMpegAudioExt = 5,  // streams 0xD0-0xDF
    kPackLpcm = 6,
    kPackAc3 = 7,
    kPackSubpicture = 8,
};

// Payload sizes of the two NAV pack packets (after their sub-stream byte).
inline constexpr std::size_t kPciSize = 980;
inline constexpr std::size_t kDsiSize = 1017;

// What the last classified sector carries. pci and dsi point into that
// sector and are valid only while it stays in place.
struct PackInfo {
    std::int32_t kind = kPackOther;
    std::int32_t first_time = -1;  // first presentation time since reset, ms; -1 none
    const std::uint8_t* pci = nullptr;
    const std::uint8_t* dsi = nullptr;

    void reset() { *this = PackInfo{}; }
    bool is_nav() const { return kind == kPackNav && pci != nullptr; }
};

// Classifies one 2048-byte sector. A sector without the pack start code
// leaves info unchanged; otherwise the NAV pointers are cleared first.
void classify_pack(const std::uint8_t* sector, PackInfo& info);

}  // namespace stagehand
