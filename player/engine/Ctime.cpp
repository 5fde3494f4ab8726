/*
 * Converts between packed times and plain seconds, decodes BCD times and reverses the bytes of
 * small buffers, with no state kept between calls.
 */
#include "Ctime.h"

#include <algorithm>
#include <cstring>

namespace engine {

std::uint32_t DvdTimeToSeconds(PackedTime packed) {
    return time_hours(packed) * 3600u + time_minutes(packed) * 60u + time_seconds(packed);
}

PackedTime SecondsToDvdTime(std::uint32_t seconds) {
    // For 3725 seconds: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, packed as 0x00050201.
    return pack_time(static_cast<std::uint8_t>(seconds / 3600), static_cast<std::uint8_t>(seconds / 60 % 60),
                     static_cast<std::uint8_t>(seconds % 60));
}

std::uint32_t VcdTimeToSeconds(PackedTime packed) { return DvdTimeToSeconds(packed); }
PackedTime SecondsToVcdTime(std::uint32_t seconds) { return SecondsToDvdTime(seconds); }

std::uint8_t BcdToBinary(std::uint8_t bcd) { return static_cast<std::uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }

PackedTime BcdTimeToBinary(PackedTime bcd) {
    return pack_time(BcdToBinary(time_hours(bcd)), BcdToBinary(time_minutes(bcd)), BcdToBinary(time_seconds(bcd)),
                     BcdToBinary(time_frames(bcd)));
}

bool ReverseBytes(void* buffer, std::size_t count) {
    // A count of 0 passes and returns true with nothing changed.
    if (count % 2 != 0 || count > 64) return false;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::reverse(bytes, bytes + count);
    return true;
}

std::uint16_t TwoLetterCode(const char letters[2]) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, letters, 2);
    // "en" is 65 6E in memory; reversed to 6E 65, it loads as 0x656E.
    ReverseBytes(bytes, 2);  // little-endian memory: the first letter lands in the high byte
    std::uint16_t code;
    std::memcpy(&code, bytes, 2);
    return code;
}

}  // namespace engine
