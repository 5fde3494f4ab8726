#pragma once
// Time conversions of the engine components. A packed time is 4 bytes held
// in one 32-bit value: hours in the low byte, then minutes, seconds, and
// frames (DVD) or 0 (Video CD, file play).
#include <cstddef>
#include <cstdint>

namespace engine {

using PackedTime = std::uint32_t;

constexpr PackedTime pack_time(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames = 0) {
    return PackedTime{hours} | PackedTime{minutes} << 8 | PackedTime{seconds} << 16 | PackedTime{frames} << 24;
}
constexpr std::uint8_t time_hours(PackedTime t) { return static_cast<std::uint8_t>(t); }
constexpr std::uint8_t time_minutes(PackedTime t) { return static_cast<std::uint8_t>(t >> 8); }
constexpr std::uint8_t time_seconds(PackedTime t) { return static_cast<std::uint8_t>(t >> 16); }
constexpr std::uint8_t time_frames(PackedTime t) { return static_cast<std::uint8_t>(t >> 24); }

// h * 3600 + m * 60 + s; the frames byte is not counted.
std::uint32_t DvdTimeToSeconds(PackedTime packed);
// Hours wrap at 256; the frames byte is 0.
PackedTime SecondsToDvdTime(std::uint32_t seconds);
// The Video CD's packed time follows the same rules.
std::uint32_t VcdTimeToSeconds(PackedTime packed);
PackedTime SecondsToVcdTime(std::uint32_t seconds);

// Two BCD digits: 0x59 is 59.
std::uint8_t BcdToBinary(std::uint8_t bcd);
// Each of the 4 bytes of a BCD time converted on its own.
PackedTime BcdTimeToBinary(PackedTime bcd);

// Reverses `count` bytes in place and returns true; an odd count or one
// above 64 returns false and leaves the buffer.
bool ReverseBytes(void* buffer, std::size_t count);

// Two ASCII letters as the 16-bit code the engines use, the first letter in
// the high byte ("en" is 0x656E).
std::uint16_t TwoLetterCode(const char letters[2]);

}  // namespace engine
