#pragma once
#include <cstdint>

#include "ResultCodes.h"

// Ids a producer passes to the splitter through its record (SpInterface):
// SP_SetParameter types and the answers of SP_Start and SP_DataWritten it
// acts on. The splitter's own header lists the rest.
namespace sp {

namespace param {
inline constexpr std::int32_t VideoStandard = 1;   // int: 0 for 29.97 Hz material, 1 for 25 Hz
inline constexpr std::int32_t Speed = 8;           // int, thousandths of normal speed
inline constexpr std::int32_t ClearOverlay = 9;    // no value
inline constexpr std::int32_t SuppressSubpic = 10; // no value
inline constexpr std::int32_t DisplayNotify = 11;
inline constexpr std::int32_t ScreenMode = 12;
inline constexpr std::int32_t ColourAdjust = 13;
inline constexpr std::int32_t FrameDisplayMode = 14;
inline constexpr std::int32_t VideoStream = 15;    // int 0-5: stream 0xE0 + value mod 3
inline constexpr std::int32_t RiffInput = 16;      // no value: the input is framed sectors
inline constexpr std::int32_t BaseSeconds = 17;    // int: the time base of SP_GetTime without video
inline constexpr std::int32_t PendingError = 18;   // SP_GetParameter only
inline constexpr std::int32_t DestRect = 21;
}  // namespace param

inline constexpr orvex::ResultCode kEndOfData = 0xC0001;           // nothing left to parse, or stopped
inline constexpr orvex::ResultCode kScanPicture = 0xC000B;         // scan: a picture was finished
inline constexpr orvex::ResultCode kScanPictureSameTime = 0xC000C; // backward scan: the same time again

}  // namespace sp
