/*
 * Works out what one sector holds by testing its start codes and stream bytes: the pack header
 * takes 14 bytes, and the start code after it decides the kind. Results build up in the caller's
 * PackInfo: first_time keeps the first value found until a reset, and a packet with no matching
 * stream leaves the previous kind in place.
 */
#include "PackClassifier.h"

namespace stagehand {
namespace {

bool start_code(const std::uint8_t* p, std::uint8_t id) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id;
}

// The first presentation time of the packet at offset 14, while none is
// held and the packet carries one (PES flags byte, top bit).
void take_first_time(const std::uint8_t* s, PackInfo& info) {
    if (info.first_time != -1 || (s[21] & 0x80) == 0) return;
    const std::uint8_t* t = s + 23;
    // The time is split over five bytes with marker bits between the parts. It counts at 90 kHz,
    // so 90000 becomes 1000 ms.
    std::uint32_t pts = (static_cast<std::uint32_t>((t[0] >> 1) & 0x07) << 30) |
                        (static_cast<std::uint32_t>(t[1]) << 22) | (static_cast<std::uint32_t>(t[2] >> 1) << 15) |
                        (static_cast<std::uint32_t>(t[3]) << 7) | (static_cast<std::uint32_t>(t[4]) >> 1);
    info.first_time = static_cast<std::int32_t>(pts) / 90;
}

}  // namespace

void classify_pack(const std::uint8_t* s, PackInfo& info) {
    if (!start_code(s, 0xBA)) return;
    info.pci = nullptr;
    info.dsi = nullptr;
    const std::uint8_t* packet = s + 14;
    if (packet[0] != 0 || packet[1] != 0 || packet[2] != 1) return;
    std::uint8_t id = packet[3];
    if (id == 0xBB) {
        info.kind = kPackSystemHeader;
        if (start_code(s + 38, 0xBF) && s[44] == 0) {
            info.kind = kPackNav;
            // Start code, length and sub-stream byte take 4 + 2 + 1 bytes, so the payload begins
            // at 38 + 7 = 45, and the DSI one at 1024 + 7 = 1031.
            info.pci = s + 45;
            if (start_code(s + 1024, 0xBF) && s[1030] == 1) info.dsi = s + 1031;
        }
    } else if (id == 0xBD) {
        take_first_time(s, info);
        std::size_t sub = 23u + s[22];  // after the PES header data (at most 255 bytes)
        std::uint8_t stream = s[sub];
        if (stream >= 0x80 && stream <= 0x8F) info.kind = kPackAc3;
        else if (stream >= 0xA0 && stream <= 0xAF) info.kind = kPackLpcm;
        else if (stream >= 0x20 && stream <= 0x3F) info.kind = kPackSubpicture;
    } else if (id >= 0xC0 && id <= 0xEF) {
        take_first_time(s, info);
        info.kind = id >= 0xE0 ? kPackVideo : id >= 0xD0 ? kPackMpegAudioExt : kPackMpegAudio;
    }
}

}  // namespace stagehand
