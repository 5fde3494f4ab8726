#pragma once
// The state of the one video side of the process: play state, speed, the
// presentation clock and its references, the flags the threads wait on, the
// locks, and the threads themselves. Flags shared between threads are
// atomics; everything else names the lock that guards it.
//
// Wake-ups (platform/Signal.h): whoever changes a flag that a slot or the
// decode thread waits on (play state, still hold, idle, drain, end shown,
// overlay ready, the waiting-frame count) calls SignalStateChange(); those
// waits are keyed on StateKey(). The render thread waits on its own key,
// woken by WakeRender(). VM_Stop and VM_Close call platform::signal_all().
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "CriticalSection.h"
#include "DisplayKernels.h"
#include "Message.h"
#include "PresentationClock.h"
#include "Thread.h"
#include "VmInterface.h"

namespace orvex::pictor {

inline constexpr std::int32_t kStatePlay = 2;
inline constexpr std::int32_t kStatePause = 3;
inline constexpr std::int32_t kStateStop = 4;

// ModuleState::nextDue while no frame waits for its time.
inline constexpr std::int64_t kNothingDue = std::numeric_limits<std::int64_t>::max();

struct ModuleState {
    // Set by VM_Initialize; read by every thread.
    std::atomic<bool> initialised{false};
    std::atomic<bool> open{false};
    VmInterface* record = nullptr;
    // VM_Open's notification target, or the one given later (NotifyWindow).
    std::atomic<platform::WindowHandle> window{nullptr};
    ProcessorGroup group = 0;

    // Written only through SetPlayState, which counts the changes: a thread
    // that waits for the state to move on waits for the count, so a change
    // and its undoing (play, then stop again) before it looks still wake it.
    std::atomic<std::int32_t> playState{kStateStop};
    std::atomic<std::uint32_t> playStateChanges{0};
    std::atomic<std::int32_t> speed{1000};

    // Presentation clock: 90 kHz ticks, advancing at the speed's rate while
    // not paused. VM_SetClock, the decode thread's run start and the render
    // thread set it.
    PresentationClock clock;
    std::atomic<std::int64_t> referencePts{0};
    std::atomic<std::int64_t> pendingReferencePts{0};
    std::atomic<std::int64_t> resumeTime{0};      // clock value when a still hold ends
    std::atomic<std::int64_t> pendingStart{0};    // VM_SetStartTime, 90 kHz
    std::atomic<bool> clockStart{false};          // pendingStart waits for the decode thread
    std::atomic<bool> clockRunning{false};        // an audio clock has arrived
    std::atomic<std::int64_t> lastPosition{0};    // PTS of the last shown frame (VM_GetTime)
    std::atomic<std::int64_t> shownPts{-1};       // stamp of the picture on screen; -1 none yet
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
    std::atomic<std::int32_t> flipsInFlight{0};   // flips made under a display lock, not yet at the sink

    std::atomic<orvex::ResultCode> lastError{0};

    // Properties.
    std::atomic<std::int32_t> displayNotify{0};
    std::atomic<std::int32_t> frameDisplayMode{0};
    std::atomic<std::int32_t> videoStandard{0};
    std::atomic<std::int32_t> reserved8{0};

    // Locks, made once for the life of the process (never deleted, so a
    // second VM_Open cannot replace a lock another thread holds). Taken in
    // this order; none is held across a wait or a call out of the module.
    platform::CriticalSection drainLock;    // VM_WaitDrain against the end of a decode run
    platform::CriticalSection displayLock;  // shown frame, overlay, scale maps, drawing (see DisplayLock)
    platform::CriticalSection queueLock;    // display queue links and node flags
    platform::CriticalSection freeLock;     // free list
    // Leaf: the clock-start handshake (clockStart, clockRunning and the
    // clock set from them) between VM_SetClock and a run's start.
    std::mutex clockStartLock;

    // Threads of an open video side (owned by the splitter's thread).
    std::atomic<bool> rendering{false};  // the render loop shows frames while set (a run is on)
    std::unique_ptr<platform::Thread> decodeThread;
    std::unique_ptr<platform::Thread> renderThread;
    std::atomic<bool> renderStop{false};
    // Bumped by WakeRender; the render thread waits for it to change.
    std::atomic<std::uint32_t> renderWake{0};
    // The stamp of the frame the render thread waits to show (a clock that
    // jumps to it wakes the render thread); kNothingDue while none waits.
    std::atomic<std::int64_t> nextDue{kNothingDue};
};

ModuleState& Vm();

// Ticks the clock advances per millisecond at a speed.
std::int64_t ClockTicksPerMs(std::int32_t speed);

// Sets the clock's rate from the play state and the speed: it stands in
// pause and at speed 0. Called after either changes.
void RetuneClock();

// Sets the play state and counts the change; the caller signals.
void SetPlayState(std::int32_t state);

// Key of the waits on the module's flags, and its signal.
const void* StateKey();
void SignalStateChange();

// Makes the render thread look at its queue, the clock and the state again.
void WakeRender();

// Fills the slots; shared by the export and the tests.
orvex::ResultCode InitializeModule(VmInterface* record);

}  // namespace orvex::pictor
