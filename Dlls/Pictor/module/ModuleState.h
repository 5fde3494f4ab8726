#pragma once
// The state of the one video side of the process: play state, speed, the
// presentation clock and its references, the flags the threads poll, the
// four locks, and the threads themselves. Flags shared between threads are
// atomics; everything else names the lock that guards it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "CriticalSection.h"
#include "DisplayKernels.h"
#include "Event.h"
#include "Message.h"
#include "PeriodicTimer.h"
#include "Thread.h"
#include "VmInterface.h"

namespace orvex::pictor {

inline constexpr std::int32_t kStatePlay = 2;
inline constexpr std::int32_t kStatePause = 3;
inline constexpr std::int32_t kStateStop = 4;

struct ModuleState {
    // Set by VM_Initialize; read by every thread.
    std::atomic<bool> initialised{false};
    std::atomic<bool> open{false};
    VmInterface* record = nullptr;
    platform::WindowHandle window = nullptr;  // VM_Open's notification target
    ProcessorGroup group = 0;

    std::atomic<std::int32_t> playState{kStateStop};
    std::atomic<std::int32_t> speed{1000};

    // Presentation clock: 90 kHz ticks. The timer adds to it, VM_SetClock
    // and the render thread store into it.
    std::atomic<std::int64_t> clock{0};
    std::atomic<std::int64_t> referencePts{0};
    std::atomic<std::int64_t> pendingReferencePts{0};
    std::atomic<std::int64_t> resumeTime{0};      // clock value when a still hold ends
    std::atomic<std::int64_t> pendingStart{0};    // VM_SetStartTime, 90 kHz
    std::atomic<bool> clockStart{false};          // pendingStart waits for the decode thread
    std::atomic<bool> clockRunning{false};        // an audio clock has arrived
    std::atomic<bool> timerStarted{false};        // the first tick after open or stop has come
    std::atomic<std::uint64_t> lastTickMs{0};     // time of the last tick that advanced the clock
    std::atomic<std::int64_t> lastPosition{0};    // PTS of the last shown frame (VM_GetTime)
    std::atomic<std::int32_t> discontinuity{0};
    std::atomic<std::int64_t> latenessMs{0};      // of the last presented frame

    // Still hold and drain (VM_WaitDrain).
    std::atomic<bool> stillHold{false};
    std::atomic<bool> awaitedFrame{false};        // the decoder drains to drainTarget
    std::atomic<std::uint32_t> drainTarget{0};
    std::atomic<bool> frameStep{false};           // speed 0: a frame was shown since the last step

    // Decode thread flags.
    std::atomic<bool> decoderIdle{true};
    std::atomic<bool> decodeQuit{false};
    std::atomic<bool> decodeEnded{true};
    std::atomic<bool> sequenceReady{false};
    std::atomic<bool> drainRunning{false};        // the decode thread's end-of-data bookkeeping
    std::atomic<bool> endShown{false};            // the input ended and its last picture is on screen

    std::atomic<orvex::ResultCode> lastError{0};

    // Properties.
    std::atomic<std::int32_t> displayNotify{0};
    std::atomic<std::int32_t> frameDisplayMode{0};
    std::atomic<std::int32_t> videoStandard{0};
    std::atomic<std::int32_t> reserved8{0};

    // Locks, made once for the life of the process (never deleted, so a
    // second VM_Open cannot replace a lock another thread holds).
    platform::CriticalSection displayLock;  // clock writes, shown frame, overlay drawing
    platform::CriticalSection queueLock;    // display queue links and node flags
    platform::CriticalSection freeLock;     // free list
    platform::CriticalSection drainLock;    // VM_WaitDrain against the end of a decode run

    // Threads of an open video side (owned by the splitter's thread).
    std::unique_ptr<platform::Event> rendering;  // manual reset: the render loop runs while set
    std::unique_ptr<platform::Thread> decodeThread;
    std::unique_ptr<platform::Thread> renderThread;
    std::unique_ptr<platform::PeriodicTimer> timer;
    std::atomic<bool> renderStop{false};
};

ModuleState& Vm();

// Ticks the clock advances per millisecond at a speed.
std::int64_t ClockTicksPerMs(std::int32_t speed);

// The 5 ms timer's work: advances the clock by the time since the last tick.
void ClockTick(std::uint64_t nowMs);

// Fills the slots; shared by the export and the tests.
orvex::ResultCode InitializeModule(VmInterface* record);

}  // namespace orvex::pictor
