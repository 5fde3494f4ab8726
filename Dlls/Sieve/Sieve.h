#pragma once
// Sieve: the stream splitter. One producer a process fills the 1 MiB input
// ring of its SpInterface record; the splitter's parsing thread demultiplexes
// program streams, MPEG-1 system streams, RIFF-wrapped program streams,
// 188-byte transport streams and video or audio elementary streams, and
// feeds the video decoder (Pictor) and the audio host (Sonora), which it
// loads by name on the first packet of their kind.
#include <cstdint>

#include "Export.h"
#include "ResultCodes.h"
#include "SpInterface.h"

namespace sieve {

using orvex::ResultCode;
using orvex::kOk;

// Result codes of the splitter's operations and of its parse.
inline constexpr ResultCode kNotInitialised = 0xC0000;
inline constexpr ResultCode kEndOfData = 0xC0001;          // end of data, or stopped
inline constexpr ResultCode kNoThread = 0xC0002;           // event or thread not created
inline constexpr ResultCode kNoMemory = 0xC0003;
inline constexpr ResultCode kUnknownStream = 0xC0004;      // stream kind not recognised, or bad table
inline constexpr ResultCode kAllSinksFailed = 0xC0005;
inline constexpr ResultCode kVideoStreamFailed = 0xC0006;  // video elementary stream without video sink
inline constexpr ResultCode kAudioStreamFailed = 0xC0007;  // audio elementary stream without audio sink
inline constexpr ResultCode kNoCaptionText = 0xC0008;
inline constexpr ResultCode kNullArgument = 0xC0009;
inline constexpr ResultCode kNoVideoDecoder = 0xC000A;
inline constexpr ResultCode kScanPicture = 0xC000B;        // scan: a picture was finished
inline constexpr ResultCode kScanPictureSameTime = 0xC000C;  // backward scan: same time as the last one
inline constexpr ResultCode kAudioLibraryMissing = 0xC000D;
inline constexpr ResultCode kAudioEntryMissing = 0xC000E;
inline constexpr ResultCode kVideoLibraryMissing = 0xC000F;
inline constexpr ResultCode kVideoEntryMissing = 0xC0010;
inline constexpr ResultCode kShortOfData = 0xC0011;
inline constexpr ResultCode kSinkFull = 0xC0012;           // a sink is full while the play state is 1
inline constexpr ResultCode kRetryLater = 0xC0013;
inline constexpr ResultCode kScanContinues = 0xC0014;      // scan: the picture in hand goes on
inline constexpr ResultCode kScanPacketSkipped = 0xC0015;

// SP_GetParameter / SP_SetParameter types with a named meaning.
namespace param {
inline constexpr std::int32_t DisplayMode = 0;
inline constexpr std::int32_t VideoStandard = 1;
inline constexpr std::int32_t StereoMode = 2;
inline constexpr std::int32_t AudioSelect = 3;
inline constexpr std::int32_t SubpicSelect = 4;
inline constexpr std::int32_t Palette = 5;
inline constexpr std::int32_t Highlight = 6;
inline constexpr std::int32_t Speed = 8;
inline constexpr std::int32_t ClearOverlay = 9;
inline constexpr std::int32_t SuppressSubpic = 10;
inline constexpr std::int32_t DisplayNotify = 11;
inline constexpr std::int32_t ScreenMode = 12;
inline constexpr std::int32_t ColourAdjust = 13;
inline constexpr std::int32_t FrameDisplayMode = 14;
inline constexpr std::int32_t VideoStream = 15;
inline constexpr std::int32_t RiffInput = 16;
inline constexpr std::int32_t BaseSeconds = 17;
inline constexpr std::int32_t PendingError = 18;
inline constexpr std::int32_t CaptionStream = 19;
inline constexpr std::int32_t SubpicSelectEx = 20;
inline constexpr std::int32_t DestRect = 21;
inline constexpr std::int32_t ScanVerdict = 22;
inline constexpr std::int32_t Ac3Downmix = 23;
}  // namespace param

}  // namespace sieve

// Fills the producer's record (ring, indices, lock, the 20 operations) and
// starts the parsing thread. 0, kNoMemory or kNoThread. A second call in a
// process closes the first splitter first.
ORVEX_EXPORT orvex::ResultCode SP_Initialize(SpInterface* record);
