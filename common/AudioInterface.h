#pragma once
#include <atomic>
#include <cstdint>

#include "ResultCodes.h"

namespace platform { class MessageTarget; }

// The audio record: the splitter allocates it zeroed and passes it to
// SONORA_Open, which fills the eight host operations. The host's threads
// then pull audio PES packets through ReadData / PeekData, report the
// played time through OnClock and events through OnEvent, and write
// LastPtsMs. The operations take no record argument: one audio host serves
// one splitter in a process.
//
// Wake-ups (platform/Signal.h): the splitter signals &EndOfInput whenever
// audio data arrives in its ring or EndOfInput or DrainRequest changes, so
// the host's threads wait for data on that key; the host's reads through
// ReadData free room, and the splitter wakes its own writer from there.
struct AudioInterface {
    // Presentation time in ms of the current audio packet (host writes; the
    // splitter zeroes it at reset and at stream start).
    std::atomic<std::int32_t> LastPtsMs{0};
    // 1 when the splitter's input has ended; the host clears it after using
    // all data and reports event 0.
    std::atomic<std::int32_t> EndOfInput{0};
    // 1 when the splitter waits for the end of playback; the host clears it
    // once everything has played and reports event 4.
    std::atomic<std::int32_t> DrainRequest{0};

    // Host operations, filled by SONORA_Open.
    orvex::ResultCode (*Close)() = nullptr;
    orvex::ResultCode (*Reserved1)() = nullptr;
    orvex::ResultCode (*Play)() = nullptr;
    orvex::ResultCode (*Pause)() = nullptr;
    orvex::ResultCode (*Reset)() = nullptr;
    orvex::ResultCode (*Reserved2)() = nullptr;
    orvex::ResultCode (*SetParam)(std::int32_t id, const std::int32_t* value) = nullptr;
    orvex::ResultCode (*GetParam)(std::int32_t id, std::int32_t* out) = nullptr;

    // Splitter callbacks, set before SONORA_Open.
    void (*OnEvent)(std::int32_t code) = nullptr;   // 0 drained after end of input, 4 end of stream
    void (*OnClock)(std::uint32_t ms) = nullptr;     // played position, the master clock
    orvex::ResultCode (*VideoReserved)() = nullptr;  // never called by the host
    void (*ReadData)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) = nullptr;
    void (*PeekData)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) = nullptr;
};

// Exported by the audio host library (extern "C").
using SonoraOpenFn = orvex::ResultCode (*)(platform::MessageTarget* owner, AudioInterface* record);
