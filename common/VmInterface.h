#pragma once
#include <atomic>
#include <cstdint>

#include "Geometry.h"
#include "MediaTime.h"
#include "ResultCodes.h"

namespace platform { class MessageTarget; }

// One entry of the time-stamp queue: the stamp of a video packet and the
// count of video bytes written to the ring when its payload began.
struct VmPtsEntry {
    orvex::TimeStamp Pts = orvex::kNoTimeStamp;  // 90 kHz, all ones = none
    std::uint64_t BytePosition = 0;
};
static_assert(sizeof(VmPtsEntry) == 16);

// Picture counts of one GOP, written by the splitter's picture scan and
// read by the video decoder.
struct VmGopCounts {
    std::int32_t I = 0;
    std::int32_t P = 0;
    std::int32_t B = 0;
    std::int32_t RepeatFirstField = 0;
};

// The video record: the splitter allocates it zeroed, sets NotifyCallback
// and the ring pointers, and calls VM_Initialize, which fills the other
// operation slots. The splitter writes the rings, the time-stamp queue and
// the GOP table and advances their write indices; the video decoder reads
// and advances the read indices. Every slot is a plain function: one video
// side serves one splitter in a process.
//
// Wake-ups (platform/Signal.h): the splitter stores each write index as soon
// as it advances, and signals &VideoWriteIndex once a few kilobytes have come
// since its last signal, at the end of each parse pass, and when it sets
// EndOfStream (likewise &SubpicWriteIndex for the subpicture ring), so a
// reader that finds too little data waits for the next signal; the video
// side signals &VideoReadIndex and &SubpicReadIndex after reading, so a
// splitter waiting for room waits on those keys.
struct VmInterface {
    static constexpr std::uint32_t kVideoRingSize = 0x100000;
    static constexpr std::uint32_t kSubpicRingSize = 0x10000;
    static constexpr std::uint32_t kPtsQueueUsed = 1000;
    static constexpr std::uint32_t kGopTableSize = 100;

    std::uint8_t* VideoRing = nullptr;   // 1 MiB, positions wrap at kVideoRingSize
    std::uint8_t* SubpicRing = nullptr;  // 64 KiB, positions wrap at kSubpicRingSize
    std::atomic<std::uint32_t> VideoReadIndex{0};    // video decoder
    std::atomic<std::uint32_t> VideoWriteIndex{0};   // splitter
    std::atomic<std::uint32_t> SubpicReadIndex{0};   // subpicture decoder
    std::atomic<std::uint32_t> SubpicWriteIndex{0};  // splitter
    VmPtsEntry PtsQueue[2000];                       // the first 1000 used, as a ring
    std::atomic<std::uint32_t> PtsReadIndex{0};      // video decoder
    std::atomic<std::uint32_t> PtsWriteIndex{0};     // splitter, wraps at 1000
    std::uint32_t Spare[2] = {0, 0};
    std::atomic<std::int32_t> EndOfStream{0};        // splitter: input has ended
    std::atomic<std::uint32_t> GopWriteIndex{0};     // splitter, wraps at 100
    std::atomic<std::uint32_t> GopReadIndex{0};      // video decoder
    std::int32_t GopI[kGopTableSize] = {};
    std::int32_t GopP[kGopTableSize] = {};
    std::int32_t GopB[kGopTableSize] = {};
    std::int32_t GopRepeatFirstField[kGopTableSize] = {};

    // Operation slots, in record order.
    orvex::ResultCode (*Open)(platform::MessageTarget* window) = nullptr;            // 0 VM_Open
    orvex::ResultCode (*Close)() = nullptr;                                          // 1 VM_Close
    orvex::ResultCode (*Play)() = nullptr;                                           // 2 VM_Play
    orvex::ResultCode (*Pause)() = nullptr;                                          // 3 VM_Pause
    orvex::ResultCode (*Stop)() = nullptr;                                           // 4 VM_Stop
    orvex::ResultCode (*Reserved1)() = nullptr;                                      // 5
    orvex::ResultCode (*Reserved2)() = nullptr;                                      // 6
    orvex::ResultCode (*SetWindowRect)(std::int32_t ignored, const orvex::Rect* dest) = nullptr;  // 7
    orvex::ResultCode (*Repaint)(const orvex::Rect* rect) = nullptr;                 // 8
    orvex::ResultCode (*GetTime)(std::int32_t* seconds, std::int32_t* discontinuity) = nullptr;  // 9
    orvex::ResultCode (*SetProperty)(std::int32_t code, const void* value) = nullptr;  // 10
    orvex::ResultCode (*Reserved3)() = nullptr;                                      // 11
    orvex::ResultCode (*SetClock)(std::int32_t ms) = nullptr;                        // 12 audio clock in
    void (*NotifyCallback)(std::int32_t code) = nullptr;                             // 13 set by the splitter
    orvex::ResultCode (*SubpicOpen)() = nullptr;                                     // 14
    orvex::ResultCode (*SubpicClose)() = nullptr;                                    // 15
    orvex::ResultCode (*SubpicPlay)() = nullptr;                                     // 16
    orvex::ResultCode (*SubpicPause)() = nullptr;                                    // 17
    orvex::ResultCode (*SubpicStop)() = nullptr;                                     // 18
    void (*WaitDrain)() = nullptr;                                                   // 19
    orvex::ResultCode (*SetStartTime)(std::int32_t ms) = nullptr;                    // 20
    orvex::ResultCode (*CaptionStart)() = nullptr;                                   // 21
    std::int32_t (*CaptionGetText)(char* text, std::int32_t* time) = nullptr;        // 22
    void (*CaptionStop)() = nullptr;                                                 // 23
    orvex::ResultCode (*GetLastError)() = nullptr;                                   // 24
    // 25: as GetTime, in ms, and at normal and slow speed the time of the
    // picture on screen rather than the clock's.
    orvex::ResultCode (*GetTimeMs)(std::int32_t* ms, std::int32_t* discontinuity) = nullptr;
};

// SetProperty codes (slot 10) and the value each one reads.
namespace VmProperty {
inline constexpr std::int32_t Palette = 0;           // 16 x {0, Y, Cr, Cb} bytes
inline constexpr std::int32_t Highlight = 1;         // 36-byte button highlight record
inline constexpr std::int32_t Speed = 2;             // int, thousandths of normal speed
inline constexpr std::int32_t ReferencePts = 3;      // two ints: low, high half
inline constexpr std::int32_t VideoStandard = 4;     // int: 0 29.97 Hz, 1 25 Hz
inline constexpr std::int32_t DisplayMode = 5;       // {int aspect, int mode}
inline constexpr std::int32_t ClearOverlay = 6;      // no value
inline constexpr std::int32_t DisplayNotify = 7;     // int flag
inline constexpr std::int32_t Reserved8 = 8;         // int, stored
inline constexpr std::int32_t ColourAdjust = 9;      // bytes 0..2: luma, Cb, Cr, 0..100, 50 neutral
inline constexpr std::int32_t FrameDisplayMode = 10; // 0 automatic, 1 weave, 2 interpolate
inline constexpr std::int32_t SubpicSelect = 11;     // three ints: forced only, shown, recognised stream
inline constexpr std::int32_t DestRect = 12;         // orvex::Rect
// platform::MessageTarget* (the value itself): where the module's messages go
// from now on; a picture size already announced is announced to it again.
inline constexpr std::int32_t NotifyWindow = 13;
// int flag: the next VM_SubpicStop keeps the subpicture units queued (the
// one on screen included) for the next play, whose stream goes on with the
// same time stamps; a stop without it empties the queue.
inline constexpr std::int32_t KeepSubpicOnStop = 14;
}  // namespace VmProperty

// Notification codes sent through NotifyCallback by the decode thread.
namespace vm_notify {
inline constexpr std::int32_t StreamEnded = 1;
inline constexpr std::int32_t DecoderError = 3;
}  // namespace vm_notify

// Exported by the video library (extern "C").
using VmInitializeFn = orvex::ResultCode (*)(VmInterface* record);
