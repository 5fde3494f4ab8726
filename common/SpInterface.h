#pragma once
#include <atomic>
#include <cstdint>

#include "Geometry.h"
#include "ResultCodes.h"

namespace platform {
class MessageTarget;
class CriticalSection;
}  // namespace platform

// The splitter record. A producer (DVD presentation engine, Video CD
// presenter, file player) allocates it and calls SP_Initialize, which fills
// the 1 MiB input ring, its indices, the lock and the 20 operations. The
// producer writes whole sectors at the write index and advances it; the
// splitter's parsing thread reads and advances the read index. Index resets
// take the lock. The operations take no record argument: one splitter
// serves one producer in a process.
//
// Wake-ups (platform/Signal.h): the producer calls DataWritten after it
// advances WriteIndex or sets EndOfInput, which wakes the parsing thread;
// the splitter signals &ReadIndex after advancing it, so a producer waiting
// for room waits on that key. A stop or flush signals every key.
struct SpInterface {
    static constexpr std::uint32_t kRingSize = 0x100000;
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    std::uint8_t* RingBase = nullptr;             // owned by the splitter
    std::atomic<std::uint32_t> ReadIndex{0};      // splitter
    std::atomic<std::uint32_t> WriteIndex{0};     // producer, below kRingSize
    platform::CriticalSection* Lock = nullptr;    // owned by the splitter
    std::atomic<std::int32_t> EndOfInput{0};      // producer sets 1 after its last data

    orvex::ResultCode (*Start)(platform::MessageTarget* notify) = nullptr;      // SP_Start
    void (*Close)() = nullptr;                                                 // SP_Close
    void (*Reserved)() = nullptr;                                              // SP_Reserved
    void (*Run)() = nullptr;                                                   // SP_Run
    void (*Pause)() = nullptr;                                                 // SP_Pause
    void (*Stop)() = nullptr;                                                  // SP_Stop
    void (*Reset)() = nullptr;                                                 // SP_Reset
    std::int32_t (*WaitEnd)() = nullptr;                                       // SP_WaitEnd: 1 played out, 0 stopped
    void (*SetWindowRect)(std::int32_t a, const orvex::Rect* dest, std::int32_t c) = nullptr;  // SP_SetWindowRect
    orvex::ResultCode (*VideoReserved)() = nullptr;                            // SP_VideoReserved
    void (*SetParameter)(std::int32_t type, const void* value) = nullptr;     // SP_SetParameter
    void (*GetParameter)(std::int32_t type, std::int32_t* out) = nullptr;     // SP_GetParameter
    void (*Repaint)(const orvex::Rect* rect) = nullptr;                        // SP_Repaint
    orvex::ResultCode (*GetTime)(std::int32_t* seconds, std::int32_t* discontinuity) = nullptr;  // SP_GetTime
    orvex::ResultCode (*DataWritten)() = nullptr;                              // SP_DataWritten
    void (*Flush)(std::int32_t force) = nullptr;                               // SP_Flush
    void (*Drain)() = nullptr;                                                 // SP_Drain
    orvex::ResultCode (*CaptionStart)(std::int32_t arg) = nullptr;             // SP_CaptionStart
    orvex::ResultCode (*CaptionGetText)(char* text, std::int32_t* time) = nullptr;  // SP_CaptionGetText
    orvex::ResultCode (*CaptionStop)(std::int32_t arg) = nullptr;              // SP_CaptionStop
    // As GetTime, in ms: the time of the picture on screen while video plays.
    orvex::ResultCode (*GetTimeMs)(std::int32_t* ms, std::int32_t* discontinuity) = nullptr;
};

// Exported by the splitter library (extern "C"): fills the record and
// starts the parsing thread.
using SpInitializeFn = orvex::ResultCode (*)(SpInterface* record);
