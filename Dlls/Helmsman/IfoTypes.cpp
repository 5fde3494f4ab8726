/*
 * Decodes packed attribute words and BCD playing times by shifting and masking; the functions keep
 * no state and report no errors.
 */
#include "IfoTypes.h"

namespace helmsman {

int display_mode_of(std::uint16_t attributes) {
    switch ((attributes >> 10) & 3) {
    case 0: return 1;
    // For example, 0x0D00 has 3 in bits 11-10 and 1 in bits 9-8, giving mode 5.
    case 3:
        switch ((attributes >> 8) & 3) {
        case 0: return 3;
        case 1: return 5;
        case 2: return 4;
        default: return 2;
        }
    default: return 0;
    }
}

int video_standard_of(std::uint16_t attributes, int& pal_flag) {
    pal_flag = ((attributes >> 12) & 3) == 1 ? 1 : 0;
    return attributes != 0 ? 1 : 0;
}

int audio_format_of(std::uint16_t attributes, AudioFormat& format) {
    format.channels = (attributes & 7) + 1;
    switch ((attributes >> 6) & 3) {
    case 1: format.bits_per_sample = 20; break;
    case 2: format.bits_per_sample = 24; break;
    default: format.bits_per_sample = 16; break;
    }
    format.sample_rate_khz = ((attributes >> 4) & 3) == 1 ? 96 : 48;
    return (attributes >> 13) & 7;
}

namespace {
// Digits are not validated: 0x59 gives 59, and 0x1F gives 25.
unsigned bcd(std::uint8_t v) { return (v >> 4) * 10u + (v & 0x0F); }
}  // namespace

std::uint32_t bcd_time_ms(const std::uint8_t time[4]) {
    std::uint32_t ms = (bcd(time[0]) * 3600u + bcd(time[1]) * 60u + bcd(time[2])) * 1000u;
    unsigned frames = bcd(time[3] & 0x3F);
    // Other rate codes drop the frames. Bytes 00 01 30 D2 give 90 s plus 12 frames at 30 a second,
    // 90400 ms.
    switch (time[3] >> 6) {
    case 1: ms += frames * 1000u / 25u; break;
    case 3: ms += frames * 1000u / 30u; break;
    default: break;
    }
    return ms;
}

}  // namespace helmsman
