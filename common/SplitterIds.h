#pragma once
#include <cstdint>

#include "ResultCodes.h"

// Ids a producer passes to the splitter through its record (SpInterface):
// the SP_SetParameter / SP_GetParameter types and the splitter's result
// codes. The splitter, the DVD presentation engine, the Video CD presenter
// and the file player all use these; none keeps its own numbers.
namespace sp {

namespace param {
inline constexpr std::int32_t DisplayMode = 0;      // {int aspect, int mode}
inline constexpr std::int32_t VideoStandard = 1;    // int: 0 29.97 Hz, 1 25 Hz
inline constexpr std::int32_t StereoMode = 2;       // int: 1 matrix-surround (Lt/Rt) output
inline constexpr std::int32_t AudioSelect = 3;      // three ints: -, stream kind, stream number
inline constexpr std::int32_t SubpicSelect = 4;     // three ints: -, display flag, stream
inline constexpr std::int32_t Palette = 5;          // 16 x {0, Y, Cr, Cb} bytes
inline constexpr std::int32_t Highlight = 6;        // 36-byte button highlight record
inline constexpr std::int32_t Mute = 7;             // int; the splitter takes no action on it
inline constexpr std::int32_t Speed = 8;            // int, thousandths of normal speed
inline constexpr std::int32_t ClearOverlay = 9;     // no value
inline constexpr std::int32_t SuppressSubpic = 10;  // no value
inline constexpr std::int32_t DisplayNotify = 11;   // int flag
inline constexpr std::int32_t ScreenMode = 12;      // int
inline constexpr std::int32_t ColourAdjust = 13;    // bytes 0..2: luma, Cb, Cr
inline constexpr std::int32_t FrameDisplayMode = 14;  // 0 automatic, 1 weave, 2 interpolate
inline constexpr std::int32_t VideoStream = 15;     // int: video stream 0..2
inline constexpr std::int32_t RiffInput = 16;       // no value: the input is RIFF-wrapped
inline constexpr std::int32_t BaseSeconds = 17;     // int: the time base of SP_GetTime without video
inline constexpr std::int32_t PendingError = 18;    // SP_GetParameter only
inline constexpr std::int32_t CaptionStream = 19;   // two ints: -, caption stream (255 none)
inline constexpr std::int32_t SubpicSelectEx = 20;  // three ints: -, stream, suppressed
inline constexpr std::int32_t DestRect = 21;        // orvex::Rect
inline constexpr std::int32_t ScanVerdict = 22;     // SP_GetParameter only: the scan's picture state
inline constexpr std::int32_t Ac3Downmix = 23;      // int: the AC-3 decoder's stereo downmix
// platform::MessageTarget* (the value itself): where the splitter and its
// running video decoder send their messages from now on, as SP_Start's.
inline constexpr std::int32_t NotifyWindow = 24;
// int flag: the next SP_Stop ends a cell that the next start continues in
// the same stream (same time stamps): the subpictures shown across the join
// stay until their own end. Cleared by that stop and by SP_Flush.
inline constexpr std::int32_t KeepSubpicOnStop = 25;
// int, ms of the streams' time stamps (90 kHz / 90): the next SP_WaitEnd
// without end of input returns once the sound has played up to this time
// (or a stop or pause came, or no sound plays), instead of playing
// everything out. A seamless cell's start waits so for the last cell's end
// after writing its own first sectors.
inline constexpr std::int32_t PlayedTo = 26;
// SP_GetParameter only: int, non-zero once the audio host has reported sound
// played since the last SP_Start.
inline constexpr std::int32_t AudioPlayed = 27;
// Two ints: sample frames of decoded sound left out at the start of what
// the next SP_Start sends (once), and at the end of every stream from then
// on: the encoder delay and padding an MPEG audio file's tag records.
inline constexpr std::int32_t AudioTrim = 28;
}  // namespace param

// Result codes of the splitter's operations and of its parse.
inline constexpr orvex::ResultCode kNotInitialised = 0xC0000;
inline constexpr orvex::ResultCode kEndOfData = 0xC0001;          // nothing left to parse, or stopped
inline constexpr orvex::ResultCode kNoThread = 0xC0002;           // event or thread not created
inline constexpr orvex::ResultCode kNoMemory = 0xC0003;
inline constexpr orvex::ResultCode kUnknownStream = 0xC0004;      // stream kind not recognised, or bad table
inline constexpr orvex::ResultCode kAllSinksFailed = 0xC0005;
inline constexpr orvex::ResultCode kVideoStreamFailed = 0xC0006;  // video elementary stream without video sink
inline constexpr orvex::ResultCode kAudioStreamFailed = 0xC0007;  // audio elementary stream without audio sink
inline constexpr orvex::ResultCode kNoCaptionText = 0xC0008;
inline constexpr orvex::ResultCode kNullArgument = 0xC0009;
inline constexpr orvex::ResultCode kNoVideoDecoder = 0xC000A;
inline constexpr orvex::ResultCode kScanPicture = 0xC000B;        // scan: a picture was finished
inline constexpr orvex::ResultCode kScanPictureSameTime = 0xC000C;  // backward scan: the same time again
inline constexpr orvex::ResultCode kAudioLibraryMissing = 0xC000D;
inline constexpr orvex::ResultCode kAudioEntryMissing = 0xC000E;
inline constexpr orvex::ResultCode kVideoLibraryMissing = 0xC000F;
inline constexpr orvex::ResultCode kVideoEntryMissing = 0xC0010;
inline constexpr orvex::ResultCode kShortOfData = 0xC0011;
inline constexpr orvex::ResultCode kSinkFull = 0xC0012;           // a sink is full while the play state is 1
inline constexpr orvex::ResultCode kRetryLater = 0xC0013;
inline constexpr orvex::ResultCode kScanContinues = 0xC0014;      // scan: the picture in hand goes on
inline constexpr orvex::ResultCode kScanPacketSkipped = 0xC0015;

}  // namespace sp
