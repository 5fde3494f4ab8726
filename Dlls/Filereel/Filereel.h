#pragma once
// Filereel: plays one media file from disk through the stream splitter. It
// recognises the file's kind (transport stream, program or system stream,
// RIFF/CDXA Video CD track, MPEG video or audio elementary stream, AC-3),
// finds how long it plays, and fills the splitter's 1 MiB input ring from a
// sending thread of its own, at normal speed and at scan speeds, moving
// through the file by byte offsets computed from its length in time.
//
// One player per process, reached through IFilePlayer. Its operations may
// be called from any thread (they are serialised among themselves); none
// holds a lock while it calls the splitter or waits.
#include <cstdint>

#include "Export.h"
#include "Geometry.h"
#include "ResultCodes.h"

namespace filereel {

using orvex::ResultCode;
inline constexpr ResultCode kOk = 0;
inline constexpr ResultCode kNoObject = 0xD0000;
inline constexpr ResultCode kNoThread = 0xD0001;           // the sending thread could not start
inline constexpr ResultCode kNoSplitterLibrary = 0xD0002;
inline constexpr ResultCode kNoSplitterEntry = 0xD0003;    // SP_Initialize missing
inline constexpr ResultCode kCannotOpen = 0xD0004;         // the file does not exist or cannot be read
inline constexpr ResultCode kNoFile = 0xD0005;
inline constexpr ResultCode kUnknownKind = 0xD0006;        // none of the kinds the player knows
inline constexpr ResultCode kNoLength = 0xD0007;           // no length found, or not for this kind; from Open: opened, but no time search or scan
inline constexpr ResultCode kNothingRead = 0xD0008;        // the file is empty, or nothing could be read
inline constexpr ResultCode kSplitterOpMissing = 0xD0009;
inline constexpr ResultCode kNothingPlayable = 0xD000A;    // the file ended without a picture or a sound decoded
inline constexpr ResultCode kEndOfData = 0xE0000;          // SendChunk: the file is all sent
inline constexpr ResultCode kRingFull = 0xE0001;           // SendChunk: no room for a chunk

// File kinds, as GetKind (Control id kControlKind) reports them.
enum FileKind : std::int32_t {
    kTransportStream = 1,
    kProgramStream = 2,  // also MPEG-1 system streams and RIFF/CDXA tracks
    kVideoElementary = 3,
    kMpegAudio = 4,
    kAc3 = 5,
    kUnknown = 6,
};

// Play states.
enum PlayState : std::uint8_t { kOpened = 1, kPlaying = 2, kPaused = 3, kStopped = 4 };

// Control ids.
inline constexpr std::uint32_t kControlWindow = 0;        // data: the notification window (MessageTarget*)
inline constexpr std::uint32_t kControlWindowRect = 1;    // data: a zoom record, or null
inline constexpr std::uint32_t kControlRepaint = 2;       // data: orvex::Rect*
inline constexpr std::uint32_t kControlDisplayNotify = 3; // data: int*
inline constexpr std::uint32_t kControlScreenMode = 4;    // data: int*
inline constexpr std::uint32_t kControlColourAdjust = 5;  // data: 3 bytes
inline constexpr std::uint32_t kControlDestRect = 6;      // data: orvex::Rect*
inline constexpr std::uint32_t kControlStereoMode = 7;    // data: int* (1: matrix-surround Lt/Rt down-mix)

// Control kControlWindowRect's record: the picture goes to Dest.
struct ZoomRecord {
    orvex::Rect Source;
    orvex::Rect Dest;
    std::int32_t Flag;
};

// Chunk sizes of the sending thread.
inline constexpr std::uint32_t kNormalChunk = 32 * 1024;
inline constexpr std::uint32_t kScanChunk = 2048;
// The first fill of the ring: all of it but one sector.
inline constexpr std::uint32_t kFirstFill = 0x100000 - 2048;

class IFilePlayer {
public:
    virtual ~IFilePlayer() = default;                                 // 0
    virtual ResultCode GetLastError() = 0;                            // 1
    virtual ResultCode Play() = 0;                                    // 2
    virtual ResultCode Stop() = 0;                                    // 3
    virtual ResultCode Pause() = 0;                                   // 4
    virtual ResultCode Resume() = 0;                                  // 5
    virtual ResultCode ScanOff() = 0;                                 // 6
    virtual ResultCode SetRate(std::int32_t speed) = 0;               // 7
    virtual ResultCode Open(const char* path) = 0;                    // 8
    virtual ResultCode Unsupported() = 0;                             // 9
    virtual ResultCode Control(std::uint32_t id, void* data) = 0;     // 10
    virtual ResultCode Reserved(std::int32_t, std::int32_t, std::int32_t) = 0;  // 11
    virtual ResultCode GetLength(std::uint8_t out[3]) = 0;            // 12: hours, minutes, seconds
    virtual ResultCode GetPosition(std::uint8_t out[3]) = 0;          // 13
    virtual ResultCode SetPosition(const std::uint8_t hms[3]) = 0;    // 14
    virtual ResultCode SendChunk() = 0;                               // 15: the sending thread's step
};

}  // namespace filereel

// The player: the existing one, or a new one (null without memory).
ORVEX_EXPORT filereel::IFilePlayer* DvdFP_New();
// *out = the player; answers its GetLastError (the player stays alive when
// that is not 0).
ORVEX_EXPORT orvex::ResultCode DvdFP_Create(filereel::IFilePlayer** out);
// Destroys the player; 0.
ORVEX_EXPORT orvex::ResultCode DvdFP_Destroy(void* ignored);

using DvdFPCreateFn = orvex::ResultCode (*)(filereel::IFilePlayer**);
using DvdFPDestroyFn = orvex::ResultCode (*)(void*);
