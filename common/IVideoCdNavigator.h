#pragma once
#include <cstdint>

#include "ResultCodes.h"

// The Video CD navigator (library Cdpilot): recognises the Video CD in one
// drive, walks its play sequence (play lists and selection lists) or its
// plain track list, and hands each play item to the presentation engine
// (Cdstage), which its own worker thread pumps. One navigator exists per
// process: Cdpilot_Create makes it (destroying an earlier one) and
// Cdpilot_Destroy ends it. Every operation runs on the caller's thread and
// may be called while the worker runs; results are 32-bit codes (0 success),
// out-values go through pointers.
//
// The operations keep their slot order (numbered below): the owner reaches
// them through this table. Only Cdpilot_Destroy destroys the object.

namespace Cdpilot {

#pragma pack(push, 1)

// The create record: "X:\VCD" with its NUL, byte 0 replaced by the drive
// letter (a letter of the drive table, platform/Drives.h). Only Drive[0] is
// read.
struct tagCreateParam {
    char Drive[7];
};
static_assert(sizeof(tagCreateParam) == 7);

// A playing time as plain integers (not BCD); the fourth byte is 0.
struct tagVcdTime {
    std::uint8_t Hours;
    std::uint8_t Minutes;
    std::uint8_t Seconds;
    std::uint8_t Zero;
};
static_assert(sizeof(tagVcdTime) == 4);

// SetParam id kVcdSetVideoParam points at one of these.
struct tagVideoParam {
    std::uint32_t Kind;    // only kVcdVideoParamForwarded reaches the presenter
    std::uint32_t Value;
};
static_assert(sizeof(tagVideoParam) == 8);

#pragma pack(pop)

}  // namespace Cdpilot

namespace cdpilot {

using orvex::ResultCode;
using orvex::kOk;

// Result codes of the navigator. Codes of Cdstage (0xF000x) and of the
// splitter pass through GetLastError, Play and SetRate.
inline constexpr ResultCode kBadArgument = orvex::family::Cdpilot | 0x00;        // null create record, unknown MenuCall type
inline constexpr ResultCode kNoMemory = orvex::family::Cdpilot | 0x01;
inline constexpr ResultCode kEngineEntryMissing = orvex::family::Cdpilot | 0x02; // CdstageEngine_Create not exported
inline constexpr ResultCode kThreadFailed = orvex::family::Cdpilot | 0x03;      // the worker thread cannot start
inline constexpr ResultCode kEngineNotLoaded = orvex::family::Cdpilot | 0x04;   // Cdstage cannot be loaded
// Reported by message 2027 (and GetLastError); the navigator then stops.
inline constexpr ResultCode kNoVideoCd = orvex::family::Cdpilot | 0x05;        // the drive holds no Video CD it can read
inline constexpr ResultCode kNothingPlayable = orvex::family::Cdpilot | 0x06;  // the play sequence or the tracks play nothing
inline constexpr ResultCode kNoSuchNumber = orvex::family::Cdpilot | 0x10;      // SelectNumber: no such track or selection

}  // namespace cdpilot

// Motion state (GetParam kVcdParamMotion).
inline constexpr std::int32_t kVcdMotionPlaying = 0;
inline constexpr std::int32_t kVcdMotionPaused = 1;
inline constexpr std::int32_t kVcdMotionStopped = 2;
inline constexpr std::int32_t kVcdMotionForwardScan = 3;
inline constexpr std::int32_t kVcdMotionBackwardScan = 4;
inline constexpr std::int32_t kVcdMotionSlow = 5;
inline constexpr std::int32_t kVcdMotionStill = 6;
inline constexpr std::int32_t kVcdMotionClosed = 7;

// Kind of a play item (GetParam kVcdParamItemKind).
inline constexpr std::int32_t kVcdItemNone = 0;
inline constexpr std::int32_t kVcdItemTrack = 1;
inline constexpr std::int32_t kVcdItemEntry = 2;
inline constexpr std::int32_t kVcdItemSegment = 3;

// MenuCall types. On a disc of plain tracks only Previous, Next (track) and
// SelectNumber (1-based track number) are known.
inline constexpr std::uint32_t kVcdMenuPrevious = 0;
inline constexpr std::uint32_t kVcdMenuNext = 1;
inline constexpr std::uint32_t kVcdMenuReturn = 2;
inline constexpr std::uint32_t kVcdMenuDefault = 3;
inline constexpr std::uint32_t kVcdMenuSelectNumber = 4;   // arg: selection (or track) number, from 1
inline constexpr std::uint32_t kVcdMenuSelectAtPoint = 5;  // arg: x in the low 16 bits, y in the high 16

// GetParam ids (others leave the value unchanged).
inline constexpr std::uint32_t kVcdParamCapabilities = 0;  // 0
inline constexpr std::uint32_t kVcdParamTrackCount = 4;
inline constexpr std::uint32_t kVcdParamCurrentTrack = 5;  // 1-based; 0 for a segment or no item
inline constexpr std::uint32_t kVcdParamMotion = 6;
inline constexpr std::uint32_t kVcdParamItemKind = 8;      // of the first item of the current list
inline constexpr std::uint32_t kVcdParamPaused = 9;
inline constexpr std::uint32_t kVcdParamIsPal = 10;
inline constexpr std::uint32_t kVcdParamScreenMode = 11;

// SetParam ids (others are ignored). The value is a window handle
// (platform::WindowHandle) for kVcdSetDisplayWindow, a pointer for the rest.
inline constexpr std::uint32_t kVcdSetDisplayWindow = 1;     // also the target of message 2027
inline constexpr std::uint32_t kVcdSetWindowUpdate = 2;
inline constexpr std::uint32_t kVcdSetVideoParam = 3;        // Cdpilot::tagVideoParam*
inline constexpr std::uint32_t kVcdSetCapture = 7;           // ignored
inline constexpr std::uint32_t kVcdSetScreenMode = 11;       // int*
inline constexpr std::uint32_t kVcdSetColourKeyRect = 12;    // orvex::Rect*
inline constexpr std::uint32_t kVcdSetVideoScanMode = 13;    // int*
inline constexpr std::uint32_t kVcdSetOverlayClientRect = 14;  // orvex::Rect*

// The one video parameter kind the navigator forwards to the presenter.
inline constexpr std::uint32_t kVcdVideoParamForwarded = 7;

class IVideoCdNavigator {
protected:
    virtual ~IVideoCdNavigator() = default;                                        // 0

public:
    virtual std::uint32_t Initialize(const Cdpilot::tagCreateParam* param) = 0;   // 1: the constructor's; later calls are refused
    virtual std::uint32_t GetVersion(std::int32_t* out) = 0;                       // 2: 1
    virtual std::uint32_t GetLastError() = 0;                                      // 3: the presenter's pending error, else the stored one (then cleared)
    virtual std::uint32_t Close() = 0;                                             // 4: ends the worker, unloads Cdstage
    virtual std::uint32_t Process() = 0;                                           // 5: one worker step; the worker's only
    virtual std::uint32_t MenuCall(std::uint32_t type, std::uint32_t arg) = 0;     // 6
    virtual std::uint32_t Stop() = 0;                                              // 7: for good; the owner creates anew
    virtual std::uint32_t PauseOn() = 0;                                           // 8
    virtual std::uint32_t PauseOff() = 0;                                          // 9
    virtual std::uint32_t Play(std::uint32_t from_ms, std::uint32_t to_ms) = 0;    // 10: 0, 0 the whole item
    virtual std::uint32_t SetRate(std::int32_t rate) = 0;                          // 11: thousandths of normal speed
    virtual std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) = 0;     // 12
    virtual std::uint32_t SetParam(std::uint32_t id, std::uintptr_t value) = 0;    // 13: always 0
    virtual std::uint32_t GetRate(std::int32_t* rate) = 0;                         // 14
    virtual std::uint32_t GetLength(std::int32_t* ms) = 0;                         // 15: of the current item
    virtual std::uint32_t GetPosition(std::int32_t* ms) = 0;                       // 16: 0 while stopped
    virtual std::uint32_t GetStartPosition(std::int32_t* ms) = 0;                  // 17: item start sector in ms
    virtual std::uint32_t GetEndPosition(std::int32_t* ms) = 0;                    // 18: item end sector in ms
    virtual std::uint32_t SetPosition(std::uint32_t ms) = 0;                       // 19: only at normal speed
};

// Exports of Cdpilot, bound by name.
using CdpilotCreateFn = std::uint32_t (*)(const Cdpilot::tagCreateParam* param, IVideoCdNavigator** out);
using CdpilotDestroyFn = std::uint32_t (*)(IVideoCdNavigator* navigator);
