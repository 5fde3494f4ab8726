// VM_Initialize and the operation slots of the video record.
#include <cstring>
#include <exception>
#include <mutex>

#include "CaptionSlots.h"
#include "Clock.h"
#include "DecodeThread.h"
#include "DisplayLock.h"
#include "FrameStore.h"
#include "Kernels.h"
#include "ModuleState.h"
#include "OverlayOutput.h"
#include "Pictor.h"
#include "Render.h"
#include "Signal.h"
#include "Subpicture.h"
#include "SubpictureDecoder.h"

namespace orvex::pictor {

ModuleState& Vm() {
    static ModuleState state;
    return state;
}

const void* StateKey() { return &Vm(); }

void SignalStateChange() {
    platform::signal(StateKey());
    WakeSubpictureCatchUp();  // a stop ends the first picture's wait for its units
}

void SetPlayState(std::int32_t state) {
    ModuleState& vm = Vm();
    vm.playState.store(state);
    vm.playStateChanges.fetch_add(1, std::memory_order_acq_rel);
}

void WakeRender() {
    ModuleState& vm = Vm();
    vm.renderWake.fetch_add(1, std::memory_order_acq_rel);
    platform::signal(&vm.renderWake);
}

void RetuneClock() {
    ModuleState& vm = Vm();
    const std::int32_t speed = vm.speed.load();
    const bool stands = vm.playState.load() == kStatePause || speed == 0;
    vm.clock.SetRate(stands ? 0 : ClockTicksPerMs(speed));
    WakeRender();  // the frame waiting for its time is due sooner or later now
}

namespace {

// Every wait below is woken by the change it waits for; the time-outs only
// bound a wake-up that went missing.
constexpr std::uint32_t kSlotWaitBoundMs = 250;

// Waits until ready() holds, re-checking at least every kSlotWaitBoundMs.
template <class Ready>
void WaitForState(Ready&& ready) {
    while (!platform::wait_until(StateKey(), kSlotWaitBoundMs, ready)) {
    }
}

void StopVideoThreads() {
    ModuleState& vm = Vm();
    vm.decodeQuit.store(true);
    Store().WakeWaiters();
    platform::signal_all();
    if (vm.decodeThread) vm.decodeThread->join();
    vm.decodeThread.reset();
    vm.renderStop.store(true);
    WakeRender();
    if (vm.renderThread) vm.renderThread->join();
    vm.renderThread.reset();
    vm.rendering.store(false);
}

orvex::ResultCode StartVideoThreads() {
    ModuleState& vm = Vm();
    vm.rendering.store(false);
    vm.decodeQuit.store(false);
    vm.decodeEnded.store(false);
    vm.decoderIdle.store(true);
    vm.endShown.store(false);
    vm.renderStop.store(false);
    vm.nextDue.store(kNothingDue);
    // Creating a thread throws when the system has none to give.
    try {
        vm.decodeThread =
            std::make_unique<platform::Thread>("pictor decode", [](std::stop_token) { VideoDecodeThread(); });
    } catch (const std::exception&) {
        return pictor_result::ThreadFailed;
    }
    try {
        vm.renderThread = std::make_unique<platform::Thread>("pictor render", [](std::stop_token) { RenderLoop(); });
    } catch (const std::exception&) {
        return pictor_result::ThreadFailed;
    }
    vm.renderThread->set_priority(platform::ThreadPriority::AboveNormal);
    return 0;
}

orvex::ResultCode VM_Open(platform::MessageTarget* window) {
    ModuleState& vm = Vm();
    if (!vm.initialised.load()) return pictor_result::NotInitialised;
    if (vm.open.load()) return 0;
    vm.window.store(window);
    vm.lastError.store(0);  // errors of an earlier session are not this one's
    vm.referencePts.store(0);
    vm.clockStart.store(false);
    vm.clockRunning.store(false);
    RetuneClock();
    vm.open.store(true);
    if (orvex::ResultCode rc = StartVideoThreads(); rc != 0) {
        StopVideoThreads();
        vm.open.store(false);
        return rc;
    }
    return 0;
}

void WaitDecoderIdle() {
    ModuleState& vm = Vm();
    WaitForState([&vm] { return (vm.decoderIdle.load() && !vm.drainRunning.load()) || vm.decodeEnded.load(); });
}

orvex::ResultCode VM_Stop() {
    ModuleState& vm = Vm();
    if (vm.playState.load() != kStateStop) {
        vm.decoderIdle.store(false);
        SetPlayState(kStateStop);
        // Every wait of the chain below looks again at once.
        platform::signal_all();
        WakeRender();
        WaitDecoderIdle();
        FreeRenderBuffers();
        VmInterface& r = *vm.record;
        r.VideoReadIndex.store(0);
        r.VideoWriteIndex.store(0);
        r.PtsReadIndex.store(0);
        r.PtsWriteIndex.store(0);
        r.GopReadIndex.store(0);
        r.GopWriteIndex.store(0);
        std::memset(r.GopI, 0, sizeof r.GopI);
        std::memset(r.GopP, 0, sizeof r.GopP);
        std::memset(r.GopB, 0, sizeof r.GopB);
        std::memset(r.GopRepeatFirstField, 0, sizeof r.GopRepeatFirstField);
        vm.clockStart.store(false);
        vm.stillHold.store(false);
        vm.awaitedFrame.store(false);
        vm.endShown.store(false);
        RetuneClock();
        // Room in the emptied ring for a splitter that waits for it.
        platform::signal(&r.VideoReadIndex);
        SignalStateChange();
    }
    vm.clockRunning.store(false);
    return 0;
}

orvex::ResultCode VM_Close() {
    ModuleState& vm = Vm();
    if (!vm.open.load()) return 0;
    SetPlayState(kStateStop);
    StopSubpictureReader();
    StopVideoThreads();  // wakes every wait of the chain (signal_all)
    {
        DisplayLock lock;
        Store().Free();
    }
    Store().WakeWaiters();
    ReleaseOverlay();
    vm.awaitedFrame.store(false);
    vm.stillHold.store(false);
    vm.sequenceReady.store(false);
    vm.open.store(false);
    RetuneClock();
    platform::signal_all();
    return 0;
}

orvex::ResultCode VM_Play() {
    ModuleState& vm = Vm();
    const std::int32_t state = vm.playState.load();
    if (state == kStatePlay) return 0;
    if (!(state == kStatePause && vm.decodeThread && !vm.decodeEnded.load())) {
        vm.stillHold.store(false);
        vm.awaitedFrame.store(false);
    }
    SetPlayState(kStatePlay);
    RetuneClock();
    SignalStateChange();
    return 0;
}

orvex::ResultCode VM_Pause() {
    SetPlayState(kStatePause);
    RetuneClock();
    SignalStateChange();
    return 0;
}

orvex::ResultCode VM_Reserved() { return 0; }

orvex::ResultCode VM_SetWindowRect(std::int32_t, const orvex::Rect* dest) {
    static std::atomic<bool> inside{false};
    if (!dest || inside.exchange(true)) return 0;
    orvex::ResultCode rc = 0;
    {
        // The decode thread makes and replaces the overlay under this lock.
        DisplayLock lock;
        if (Output().Exists()) {
            rc = FitOverlayRect(*dest);
            if (rc == pictor_result::NoStretch || rc == pictor_result::OverlayRecreated) rc = FitOverlayRect(*dest);
        }
    }  // redrawn frames reach the sink here
    // The overlay may have been made again.
    SignalStateChange();
    WakeRender();
    inside.store(false);
    return rc;
}

orvex::ResultCode VM_Repaint(const orvex::Rect* rect) {
    if (!Display().overlayReady.load() || !rect) return 0;
    DisplayLock lock;
    return Output().FillColourKey(*rect) ? 0 : pictor_result::ColourKeyFailed;
}

namespace {

// The playback position in 90 kHz ticks, for VM_GetTime and VM_GetTimeMs.
// At normal and slow speed the clock's, or with `shown` the stamp of the
// picture on screen (kept across a stop: it stays on screen until the next
// one comes) once one was shown; at other speeds
// the last position; in backward scan mirrored about the reference stamp.
std::int64_t PlaybackPosition(std::int32_t* discontinuity, bool shown) {
    ModuleState& vm = Vm();
    *discontinuity = vm.discontinuity.exchange(0);
    const std::int32_t speed = vm.speed.load();
    std::int64_t position;
    if (speed == 1000 || speed == 500) {
        position = vm.clock.Now();
        vm.lastPosition.store(position);
        const std::int64_t onScreen = vm.shownPts.load();
        if (shown && onScreen >= 0) position = onScreen;
    } else {
        position = vm.lastPosition.load();
    }
    const std::int64_t reference = vm.referencePts.load();
    if (reference > 0 && speed >= 52000) {
        if (position < reference) {
            position = reference;
            vm.lastPosition.store(position);
        }
        return position - reference <= reference ? 2 * reference - position : 0;
    }
    return position;
}

}  // namespace

orvex::ResultCode VM_GetTime(std::int32_t* seconds, std::int32_t* discontinuity) {
    if (!seconds || !discontinuity) return pictor_result::NullArgument;
    *seconds = static_cast<std::int32_t>(PlaybackPosition(discontinuity, false) / 90000);
    return 0;
}

orvex::ResultCode VM_GetTimeMs(std::int32_t* ms, std::int32_t* discontinuity) {
    if (!ms || !discontinuity) return pictor_result::NullArgument;
    *ms = static_cast<std::int32_t>(PlaybackPosition(discontinuity, true) / 90);
    return 0;
}

orvex::ResultCode VM_SetProperty(std::int32_t code, const void* value) {
    ModuleState& vm = Vm();
    if (code < 0 || code > VmProperty::KeepSubpicOnStop) return 0;
    if (code != VmProperty::ClearOverlay && !value) return pictor_result::NullArgument;
    auto asInt = [value](int i = 0) {
        std::int32_t v;
        std::memcpy(&v, static_cast<const std::uint8_t*>(value) + 4 * i, 4);
        return v;
    };
    switch (code) {
        case VmProperty::Palette:
            SetSubpicturePalette(static_cast<const std::uint8_t*>(value));
            return 0;
        case VmProperty::Highlight:
            SetSubpictureHighlight(static_cast<const std::uint8_t*>(value));
            return 0;
        case VmProperty::Speed:
            vm.speed.store(asInt());
            if (asInt() == 0) vm.frameStep.store(false);  // one more frame
            RetuneClock();
            SignalStateChange();  // a drain's wait looks at the speed
            return 0;
        case VmProperty::ReferencePts: {
            const std::int64_t pts = static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<std::uint32_t>(asInt(1))) << 32) |
                static_cast<std::uint32_t>(asInt(0)));
            vm.pendingReferencePts.store(pts);
            if (!vm.stillHold.load()) vm.referencePts.store(pts);
            return 0;
        }
        case VmProperty::VideoStandard:
            vm.videoStandard.store(asInt() ? 1 : 0);
            return 0;
        case VmProperty::DisplayMode:
            SetDisplayMode(asInt(0), asInt(1));
            return 0;
        case VmProperty::ClearOverlay:
            return ClearOverlayProperty() ? 0 : static_cast<orvex::ResultCode>(-1);
        case VmProperty::DisplayNotify:
            vm.displayNotify.store(asInt());
            return 0;
        case VmProperty::Reserved8:
            vm.reserved8.store(asInt());
            return 0;
        case VmProperty::ColourAdjust:
            SetColourAdjustProperty(asInt());
            return 0;
        case VmProperty::FrameDisplayMode:
            vm.frameDisplayMode.store(asInt());
            return 0;
        case VmProperty::SubpicSelect:
            SetSubpictureSelection(asInt(0), asInt(1), asInt(2));
            return 0;
        case VmProperty::KeepSubpicOnStop:
            if (asInt() != 0) KeepSubpictureEntriesOnStop();
            return 0;
        case VmProperty::NotifyWindow:
            SetNotifyWindow(static_cast<platform::WindowHandle>(const_cast<void*>(value)));
            return 0;
        case VmProperty::DestRect: {
            orvex::Rect r;
            std::memcpy(&r, value, sizeof r);
            const orvex::ResultCode rc = SetDestinationRect(r);
            SignalStateChange();  // the overlay was made again
            WakeRender();
            return rc;
        }
        default:
            return 0;
    }
}

orvex::ResultCode VM_SetClock(std::int32_t ms) {
    ModuleState& vm = Vm();
    if (vm.stillHold.load() || ms == -1) return 0;
    const std::int64_t clock = static_cast<std::int64_t>(ms) * 90;
    {
        std::scoped_lock lock(vm.clockStartLock);
        vm.clock.Set(clock);
        vm.clockRunning.store(true);
    }
    // Only a clock that reaches the waiting frame wakes the render thread
    // (it published the frame's stamp before it read the clock).
    if (clock >= vm.nextDue.load()) WakeRender();
    return 0;
}

orvex::ResultCode VM_SetStartTime(std::int32_t ms) {
    ModuleState& vm = Vm();
    vm.pendingStart.store(static_cast<std::int64_t>(ms) * 90);
    vm.clockStart.store(true);
    return 0;
}

void VM_WaitDrain() {
    ModuleState& vm = Vm();
    VmInterface& r = *vm.record;
    auto running = [&vm] { return vm.open.load() && vm.playState.load() != kStateStop && !vm.decodeEnded.load(); };
    if (r.EndOfStream.load()) {
        // Played out once the decode thread has shown the last picture of
        // the ended input, not merely taken its bytes.
        const std::int32_t kept = FlipsKeptHere();
        WaitForState([&] { return !running() || (vm.endShown.load() && !FlipsInFlightBeyond(kept)); });
        return;
    }
    std::unique_lock lock(vm.drainLock);
    if (!vm.decoderIdle.load()) {
        // An earlier hold ends first; the drain lock is not held meanwhile.
        while (vm.stillHold.load() && running()) {
            lock.unlock();
            WaitForState([&] { return !vm.stillHold.load() || !running(); });
            lock.lock();
        }
    }
    if (vm.decoderIdle.load()) {
        vm.discontinuity.store(1);
        vm.referencePts.store(vm.pendingReferencePts.load());
        return;
    }
    vm.drainTarget.store(r.VideoWriteIndex.load(std::memory_order_acquire));
    vm.awaitedFrame.store(true);
    {
        DisplayLock display;
        vm.stillHold.store(true);
        vm.clockStart.store(false);
        vm.clockRunning.store(false);
    }
    lock.unlock();
    // A decode thread waiting for ring data stops at the drain target now.
    platform::signal(&r.VideoWriteIndex);
    // Played out once the awaited frame has been shown and the hold ends.
    // Frame by frame (speed 0) a picture is shown only when the caller
    // steps, so there only the subpicture side keeps the wait while its
    // units drain.
    const std::int32_t kept = FlipsKeptHere();
    WaitForState([&] {
        if (!running()) return true;
        return !(vm.stillHold.load() && (vm.speed.load() != 0 || SubpictureHoldsDrain())) && !FlipsInFlightBeyond(kept);
    });
}

orvex::ResultCode VM_GetLastError() { return Vm().lastError.load(); }

}  // namespace

std::int64_t ClockTicksPerMs(std::int32_t speed) {
    switch (speed) {
        case 2000:
        case 52000:
            return 180;
        case 4000:
        case 54000:
            return 360;
        case 8000:
        case 58000:
            return 720;
        case 500:
            return 45;
        default:
            return 90;
    }
}

orvex::ResultCode InitializeModule(VmInterface* record) {
    const std::uint32_t features = ProbeCpuFeatures();
    if (!(features & kCpuHasMmx)) return pictor_result::NoMmx;
    ModuleState& vm = Vm();
    vm.group = SelectProcessorGroup();
    if (!record) return pictor_result::NullArgument;
    if (vm.open.load()) VM_Close();  // a new record replaces the old side
    vm.record = record;
    record->Open = VM_Open;
    record->Close = VM_Close;
    record->Play = VM_Play;
    record->Pause = VM_Pause;
    record->Stop = VM_Stop;
    record->Reserved1 = VM_Reserved;
    record->Reserved2 = VM_Reserved;
    record->SetWindowRect = VM_SetWindowRect;
    record->Repaint = VM_Repaint;
    record->GetTime = VM_GetTime;
    record->SetProperty = VM_SetProperty;
    record->Reserved3 = VM_Reserved;
    record->SetClock = VM_SetClock;
    record->SubpicOpen = VM_SubpicOpen;
    record->SubpicClose = VM_SubpicClose;
    record->SubpicPlay = VM_SubpicPlay;
    record->SubpicPause = VM_SubpicPause;
    record->SubpicStop = VM_SubpicStop;
    record->WaitDrain = VM_WaitDrain;
    record->SetStartTime = VM_SetStartTime;
    record->CaptionStart = captions::VM_CaptionStart;
    record->CaptionGetText = captions::VM_CaptionGetText;
    record->CaptionStop = captions::VM_CaptionStop;
    record->GetLastError = VM_GetLastError;
    record->GetTimeMs = VM_GetTimeMs;
    ResetSubpictureState();
    vm.discontinuity.store(0);
    vm.shownPts.store(-1);
    Display().overlayReady.store(false);
    Output().ClearNoStretchMark();
    SetPlayState(kStateStop);
    vm.speed.store(1000);
    RetuneClock();
    vm.initialised.store(true);
    return 0;
}

}  // namespace orvex::pictor
