#include "Render.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "DisplayLock.h"
#include "Message.h"
#include "ModuleState.h"
#include "OverlayFit.h"
#include "OverlayOutput.h"
#include "Pictor.h"
#include "Signal.h"
#include "SubpictureRender.h"

namespace orvex::pictor {

DisplayState& Display() {
    static DisplayState state;
    return state;
}

namespace {

// A wide picture is cut to its pan-scan part only when that is the one way
// it may be shown; where letterbox is allowed too the whole picture shows.
bool PanScanShown(const DisplayState& d) { return d.mode == kModePanScan; }

std::uint32_t ShownWidth(const DisplayState& d) { return PanScanShown(d) ? d.panScanWidth : d.width; }

// Letterbox bars belong on a destination of a 4:3 screen or narrower; one
// already wider is the window of a wide picture, which fills it.
bool LetterboxFor(const DisplayState& d, const orvex::Rect& destination) {
    return (d.mode & kModeLetterbox) && std::int64_t{destination.width()} * 3 <= std::int64_t{destination.height()} * 4;
}

// Rebuilds the scale maps for the output size; maps that cannot be built
// (a degenerate size) leave line drop and resampling off.
void BuildScaleMaps(DisplayState& d) {
    const std::uint32_t shown = ShownWidth(d);
    if (d.outputWidth == 0 || d.outputHeight == 0 || !d.maps.build(d.outputWidth, d.outputHeight, shown, d.height)) {
        d.lineDrop = d.resample = false;
        d.outputWidth = std::min(d.outputWidth, shown);
        return;
    }
    d.lineDrop = d.maps.line_drop();
    d.resample = d.maps.resample();
}

// Packs node into the locked surface at the output size, with the
// subpicture shown at subpictureTime over it.
void Convert(const FrameNode& node, std::uint8_t* dst, std::int32_t pitch, SubpictureTime subpictureTime) {
    DisplayState& d = Display();
    const std::uint32_t w = d.width, h = d.height;
    const std::uint8_t* luma = node.luma;
    const std::uint8_t* chroma = node.chroma;
    BlendGeometry geometry;
    if (PanScanShown(d)) {
        const std::uint32_t off = (w - d.panScanWidth) / 2;
        geometry.panOffset = off;
        luma += off;
        chroma += off;
    }
    const std::uint32_t outW = std::min(d.outputWidth, ShownWidth(d)) & ~7u;
    const std::uint32_t outH = std::min(d.outputHeight, h) & ~1u;
    if (outW < 8 || outH < 4) return;
    const std::int32_t dstSkip = pitch - static_cast<std::int32_t>(2 * outW);
    const int signs = SignPattern(d.colour[0] >= 50, d.colour[1] >= 50, d.colour[2] >= 50);
    const bool uyvy = Output().Uyvy();
    const bool weave = node.mode == kDisplayWeave;
    std::uint32_t rows = outH;
    std::int32_t srcSkip = static_cast<std::int32_t>(w - outW);
    bool lineDrop = false;
    PackContext ctx = d.pack;
    if (d.resample) {
        if (!ResamplePictureNearest(Store().SpareLuma(), Store().SpareChroma(), outW, luma, chroma, h,
                                    static_cast<std::int32_t>(w), d.maps))
            return;
        luma = Store().SpareLuma();
        chroma = Store().SpareChroma();
        rows = d.maps.kept_luma_lines() & ~1u;
        srcSkip = 0;
        if (rows < 4) return;
        geometry.lineKeep = d.maps.line_keep();
        geometry.columns = d.maps.luma_columns();
    } else if (d.lineDrop) {
        lineDrop = true;
        rows = h;
        ctx.lineKeep = d.maps.line_keep();
        geometry.lineKeep = ctx.lineKeep;
    }
    if (weave) {
        GetWeavePackTable().entries[WeavePackTable::index(lineDrop, uyvy, signs)](dst, luma, chroma, outW, rows,
                                                                                  dstSkip, srcSkip, ctx);
    } else {
        GetOverlayPackTable().entries[OverlayPackTable::index(lineDrop, Vm().group, uyvy, signs)](
            dst, luma, chroma, outW, rows, dstSkip, srcSkip, pitch, ctx);
    }
    // Subtitles, menu graphics and the button highlight over the packed rows.
    const std::uint32_t outRows = d.resample ? rows : outH;
    DrawSubpictureOver(BlendSurface{dst, pitch, outW, outRows, uyvy}, BlendPicture{node.luma, node.chroma, w, h},
                       geometry, subpictureTime);
}

// Draws node into the back buffer and flips; false when the buffer could
// not be locked. Display lock held.
bool Draw(const FrameNode& node, std::optional<std::int64_t> ownTime = std::nullopt) {
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    if (!Output().Lock(data, pitch)) return false;
    // Under the display lock: the flip reaches the sink once it is released.
    // A standing picture drawn again shows the subpicture of the clock, one
    // drawn again in play that of its own time. So does one drawn while a
    // drain holds the clock: more pictures of their own times follow, and
    // the held clock may be far from them (ahead, when pictures ran late).
    const bool still = !Vm().stillHold.load() && SubpictureStill();
    const SubpictureTime time = ownTime ? SubpictureTime{*ownTime, true}
                                        : SubpictureTime{still ? Vm().clock.Now() : Vm().lastPosition.load(), still};
    Convert(node, data, pitch, time);
    Output().Unlock();
    Output().SetAspect(node.aspectWidth, node.aspectHeight);
    Output().Flip();
    return true;
}

void EndStillHold() {
    ModuleState& vm = Vm();
    vm.clock.Set(vm.resumeTime.load());
    vm.stillHold.store(false);
    vm.discontinuity.store(1);
    vm.referencePts.store(vm.pendingReferencePts.load());
}

// A frame the render thread cannot lock the surface for is tried again
// after this long (a lost surface comes back at the next placement).
constexpr std::uint32_t kLockRetryMs = 5;
// The render thread is woken for everything it waits for; the time-out only
// bounds a wake-up that went missing.
constexpr std::uint32_t kRenderWaitBoundMs = 1000;
// FreeRenderBuffers waits for the render thread to show the last frames;
// every frame shown signals, the bound covers a missed one.
constexpr std::uint32_t kDrainWaitBoundMs = 250;

// What one look at the display queue did; the wake-ups it calls for are
// made once the display lock is released.
struct RenderPass {
    bool shown = false;         // a frame was shown (the next may be due too)
    bool stateChanged = false;  // the last waiting frame, or a still hold's awaited one, was shown
    bool nodeFreed = false;     // the frame it replaced went back to the free list
    std::uint32_t waitMs = PresentationClock::kNever;  // else: until the first waiting frame is due
};

// Shows the first waiting frame when it is due (display lock held).
RenderPass ShowDueFrame() {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    RenderPass pass;
    std::uint32_t& waitMs = pass.waitMs;
    FrameNode* node = nullptr;
    if (vm.rendering.load() && Display().overlayReady.load() && store.Present()) node = store.FirstWaiting();
    const std::int32_t speed = vm.speed.load();
    if (!node || (speed == 0 && vm.frameStep.load())) {
        vm.nextDue.store(kNothingDue);
        return pass;
    }
    if (speed != 0) {
        // Published before the clock is read: a clock set after this read
        // sees it and wakes us (VM_SetClock).
        vm.nextDue.store(node->pts);
        waitMs = vm.clock.MsUntil(node->pts);
        if (waitMs > 0) return pass;
    }
    vm.nextDue.store(kNothingDue);
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    if (!Output().Lock(data, pitch)) {
        waitMs = kLockRetryMs;
        return pass;
    }
    // The decoder's lateness: a frame queued in time and shown once a
    // jumping clock passed it was not late for want of decoding.
    vm.latenessMs.store(node->lateMs);
    if (speed == 0 || speed >= 2000) vm.clock.Set(node->pts);
    // The subpicture of the frame's own time: a late frame keeps its subtitle.
    Convert(*node, data, pitch, SubpictureTime{node->pts, true});
    if (speed == 0) vm.frameStep.store(true);
    Output().Unlock();
    // Its time before the picture reaches the screen, so that no one sees
    // the picture with the time of the one before.
    vm.shownPts.store(node->pts);
    Output().SetAspect(node->aspectWidth, node->aspectHeight);
    Output().Flip();
    pass.shown = true;
    pass.nodeFreed = store.MarkShown(node);
    vm.lastPosition.store(node->pts);
    {
        std::scoped_lock q(vm.queueLock);
        node->pts = 0;
    }
    pass.stateChanged = store.WaitingCount() == 0;
    if (vm.stillHold.load() && node == store.awaited) {
        store.awaited = nullptr;
        EndStillHold();
        pass.stateChanged = true;
    }
    return pass;
}

}  // namespace

orvex::ResultCode AllocRenderBuffers(std::uint32_t width, std::uint32_t height) {
    ModuleState& vm = Vm();
    DisplayState& d = Display();
    FrameStore& store = Store();
    if (store.Present()) return 0;
    // The window hears of the new size after the lock is released.
    bool sizeMessage = false, modeMessage = false;
    {
        DisplayLock lock;
        vm.lastPosition.store(0);
        if (orvex::ResultCode rc = store.Allocate(width, height); rc != 0) {
            vm.lastError.store(rc);
            return rc;
        }
        const bool newSize = width != d.lastBufferWidth || height != d.lastBufferHeight;
        d.width = width;
        d.height = height;
        if (d.panScanWidth == 0 || d.panScanWidth > width || newSize) d.panScanWidth = (width * 3 / 64) * 16;
        if (!d.overlayReady.load() || newSize) {
            if (orvex::ResultCode rc = Output().Create(width, height); rc != 0) {
                store.Free();
                d.overlayReady.store(false);
                vm.lastError.store(rc);
                return rc;
            }
            d.overlayReady.store(true);
            if (d.colour[0] == 50 && d.colour[1] == 50 && d.colour[2] == 50) SetColourAdjust(d.pack.offsets, 0, 0, 0);
            d.lineDrop = d.resample = false;
            d.lastBufferWidth = width;
            d.lastBufferHeight = height;
            d.outputWidth = d.placedWidth = width;
            d.outputHeight = d.placedHeight = height;
            Output().Clear();
            sizeMessage = true;
        } else {
            modeMessage = vm.displayNotify.load() && (d.aspect != d.previousAspect || d.mode != d.previousMode);
        }
    }
    SignalStateChange();  // the overlay is ready
    WakeRender();
    if (sizeMessage) {
        platform::send_notify_message(vm.window.load(), platform::kMessageFrameBuffersReady,
                                      static_cast<std::intptr_t>(Output().MinStretch()),
                                      static_cast<std::intptr_t>((width << 16) | height));
    } else if (modeMessage) {
        platform::send_notify_message(vm.window.load(), platform::kMessageFrameBuffersReady, 0, 0);
    }
    return 0;
}

void SetNotifyWindow(platform::WindowHandle window) {
    if (Vm().window.exchange(window) == window || !window) return;
    // The picture size went to the target known when the overlay was made
    // (none, when the module was opened before its owner knew its window):
    // the new one hears it now, as it would have then.
    std::uint32_t width = 0, height = 0;
    {
        DisplayLock lock;
        if (Display().overlayReady.load()) width = Display().width, height = Display().height;
    }
    if (width == 0 || height == 0) return;
    platform::send_notify_message(window, platform::kMessageFrameBuffersReady,
                                  static_cast<std::intptr_t>(Output().MinStretch()),
                                  static_cast<std::intptr_t>((width << 16) | height));
}

void FreeRenderBuffers(bool keepStanding) {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    if (!store.Present()) {
        if (!keepStanding) {
            DisplayLock lock;
            store.Free();
        }
        return;
    }
    // At the end of a stream every decoded frame is shown first.
    const std::int32_t kept = FlipsKeptHere();
    auto shownOrGivenUp = [&] {
        const bool going = vm.playState.load() != kStateStop && !vm.renderStop.load() && !vm.decodeQuit.load();
        return !(going && ((Display().overlayReady.load() && store.WaitingCount() > 0) || FlipsInFlightBeyond(kept)));
    };
    while (!platform::wait_until(StateKey(), kDrainWaitBoundMs, shownOrGivenUp)) {
    }
    vm.rendering.store(false);
    {
        DisplayLock lock;
        store.Free(keepStanding);
    }
    store.WakeWaiters();
    SignalStateChange();
    WakeRender();
}

namespace {
// The picture on screen: the shown frame, or the one a finished stream left
// standing. Display lock held.
const FrameNode* PictureOnScreen() {
    FrameStore& store = Store();
    return store.Present() ? store.OnScreen() : store.Standing();
}
}  // namespace

void PresentFrame() {
    DisplayLock lock;
    const FrameNode* node = PictureOnScreen();
    if (node && Display().overlayReady.load()) Draw(*node);
}

bool PresentFrameNode(FrameNode* node, std::int64_t time) {
    DisplayLock lock;
    if (!node || !Store().Present() || !Display().overlayReady.load() || !Draw(*node, time)) return false;
    // The picture on screen from now on: drawn again when the window is
    // placed or resized, and left standing when its stream ends.
    Store().KeepDrawnFirst(*node);
    return true;
}

void RenderLoop() {
    ModuleState& vm = Vm();
    while (!vm.renderStop.load()) {
        const std::uint32_t seen = vm.renderWake.load(std::memory_order_acquire);
        RenderPass pass;
        std::uint32_t subpictureWaitMs = PresentationClock::kNever;
        {
            DisplayLock lock;
            pass = ShowDueFrame();
            // A still picture (none waits to follow it) is drawn again when
            // its subpicture changes.
            const FrameNode* standing = PictureOnScreen();
            if (!pass.shown && Store().WaitingCount() == 0 && standing && Display().overlayReady.load() &&
                !vm.stillHold.load() && SubpictureStill() && SubpictureRedrawDue(subpictureWaitMs))
                Draw(*standing);
            // In play, a unit of the shown picture's own time that came after
            // it was drawn is put on it now.
            else if (!pass.shown && standing && Display().overlayReady.load() && !vm.stillHold.load() &&
                     !SubpictureStill() && SubpictureLateForShownPicture(vm.lastPosition.load()))
                Draw(*standing);
        }  // the frame reaches the sink here
        if (pass.nodeFreed) Store().WakeWaiters();
        if (pass.stateChanged) SignalStateChange();
        // The next frame may be due already (a late clock, a fast one).
        if (pass.shown) continue;
        const std::uint32_t waitMs = std::min({pass.waitMs, subpictureWaitMs, kRenderWaitBoundMs});
        platform::wait_until(&vm.renderWake, waitMs, [&] {
            return vm.renderWake.load(std::memory_order_acquire) != seen || vm.renderStop.load();
        });
    }
    vm.nextDue.store(kNothingDue);
}

orvex::ResultCode FitOverlayRect(const orvex::Rect& destination) {
    DisplayState& d = Display();
    DisplayLock lock;
    if (!Output().Exists() || d.width == 0) return 0;
    orvex::Rect dest = LetterboxFor(d, destination) ? LetterboxRect(destination) : destination;
    const orvex::Rect picture{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
    const orvex::Rect fitted = FitSourceRect(picture, dest, Output().Caps(), Output().NoStretchMark());
    const OutputSize out = OverlayOutputSize(fitted, ShownWidth(d), d.height);
    if (out.width == 0 || out.height == 0) return 0;
    d.outputWidth = out.width;
    d.outputHeight = out.height;
    BuildScaleMaps(d);
    const orvex::Rect source{0, 0, static_cast<std::int32_t>(d.outputWidth), static_cast<std::int32_t>(d.outputHeight)};
    auto recreate = [&]() -> orvex::ResultCode {
        Output().Release();
        d.overlayReady.store(false);
        if (orvex::ResultCode rc = Output().Create(d.width, d.height); rc != 0) return rc;
        d.overlayReady.store(true);
        return 0;
    };
    orvex::ResultCode result;
    if (d.outputWidth == d.placedWidth && d.outputHeight == d.placedHeight) {
        // The size stays, but the picture on screen is handed over again: a
        // still drawn before the window was first placed (or one whose
        // overlay is made anew here) shows nowhere else, as nothing follows it.
        result = Output().Place(source, dest);
        if (result == 0) {
            PresentFrame();
        } else if (result != pictor_result::NoStretch) {
            result = recreate();
            if (result == 0) {
                PresentFrame();
                Output().FillColourKey(dest);
                result = pictor_result::OverlayRecreated;
            }
        }
    } else {
        result = Output().Place(source, dest);
        if (result == 0) {
            PresentFrame();
        } else {
            result = recreate();
            if (result == 0) {
                PresentFrame();
                Output().FillColourKey(dest);
                result = pictor_result::OverlayRecreated;
            }
        }
    }
    d.placedWidth = d.outputWidth;
    d.placedHeight = d.outputHeight;
    return result;
}

orvex::ResultCode SetDestinationRect(const orvex::Rect& destination) {
    DisplayState& d = Display();
    DisplayLock lock;
    if (d.width == 0) return 0;
    const orvex::Rect picture{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
    const orvex::Rect fitted = FitSourceRect(picture, destination, Output().Caps(), Output().NoStretchMark());
    d.outputWidth = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(0, fitted.width())), d.width);
    d.outputHeight = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(0, fitted.height())), d.height);
    BuildScaleMaps(d);
    Output().Release();
    d.overlayReady.store(false);
    if (orvex::ResultCode rc = Output().Create(d.width, d.height); rc != 0) return rc;
    d.overlayReady.store(true);
    PresentFrame();
    const orvex::Rect source{0, 0, static_cast<std::int32_t>(d.outputWidth), static_cast<std::int32_t>(d.outputHeight)};
    const orvex::ResultCode placed = Output().Place(source, destination);
    d.placedWidth = d.outputWidth;
    d.placedHeight = d.outputHeight;
    return placed == 0 ? 0 : pictor_result::PlacementFailed;
}

void SetDisplayMode(std::int32_t aspect, std::int32_t mode) {
    DisplayLock lock;
    DisplayState& d = Display();
    d.previousAspect = d.aspect;
    d.previousMode = d.mode;
    if (aspect == 0) {
        d.aspect = 0;
        d.mode = 0;
    } else if (aspect == 3) {
        d.aspect = 3;
        d.mode = mode == 0 ? 3 : mode == 1 ? 1 : mode == 2 ? 2 : 0;
    }
}

void SetColourAdjustProperty(std::int32_t value) {
    DisplayLock lock;
    DisplayState& d = Display();
    std::uint32_t magnitude[3];
    for (int i = 0; i < 3; ++i) {
        d.colour[i] = (value >> (8 * i)) & 0xFF;
        magnitude[i] = static_cast<std::uint32_t>(std::abs(d.colour[i] - 50));
    }
    SetColourAdjust(d.pack.offsets, magnitude[0], magnitude[1], magnitude[2]);
    PresentFrame();
}

bool ClearOverlayProperty() {
    DisplayLock lock;
    if (!Display().overlayReady.load()) return false;
    return Output().Clear();
}

void ReleaseOverlay() {
    {
        DisplayLock lock;
        Output().Release();
        Display().overlayReady.store(false);
        Display().lastBufferWidth = Display().lastBufferHeight = 0;
    }
    SignalStateChange();
}

}  // namespace orvex::pictor
