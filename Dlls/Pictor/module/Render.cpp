#include "Render.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "Message.h"
#include "ModuleState.h"
#include "OverlayFit.h"
#include "OverlayOutput.h"
#include "Pictor.h"
#include "Thread.h"

namespace orvex::pictor {

DisplayState& Display() {
    static DisplayState state;
    return state;
}

namespace {

std::uint32_t ShownWidth(const DisplayState& d) {
    return (d.mode & kModePanScan) ? d.panScanWidth : d.width;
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

// Packs node into the locked surface at the output size.
void Convert(const FrameNode& node, std::uint8_t* dst, std::int32_t pitch) {
    DisplayState& d = Display();
    const std::uint32_t w = d.width, h = d.height;
    const std::uint8_t* luma = node.luma;
    const std::uint8_t* chroma = node.chroma;
    if (d.mode & kModePanScan) {
        const std::uint32_t off = (w - d.panScanWidth) / 2;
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
    } else if (d.lineDrop) {
        lineDrop = true;
        rows = h;
        ctx.lineKeep = d.maps.line_keep();
    }
    if (weave) {
        GetWeavePackTable().entries[WeavePackTable::index(lineDrop, uyvy, signs)](dst, luma, chroma, outW, rows,
                                                                                  dstSkip, srcSkip, ctx);
    } else {
        GetOverlayPackTable().entries[OverlayPackTable::index(lineDrop, Vm().group, uyvy, signs)](
            dst, luma, chroma, outW, rows, dstSkip, srcSkip, pitch, ctx);
    }
}

// Draws node into the back buffer and flips; false when the buffer could
// not be locked. Display lock held.
bool Draw(const FrameNode& node) {
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    if (!Output().Lock(data, pitch)) return false;
    Convert(node, data, pitch);
    Output().Unlock();
    Output().Flip();
    return true;
}

void EndStillHold() {
    ModuleState& vm = Vm();
    vm.clock.store(vm.resumeTime.load());
    vm.stillHold.store(false);
    vm.discontinuity.store(1);
    vm.referencePts.store(vm.pendingReferencePts.load());
}

}  // namespace

orvex::ResultCode AllocRenderBuffers(std::uint32_t width, std::uint32_t height) {
    ModuleState& vm = Vm();
    DisplayState& d = Display();
    FrameStore& store = Store();
    if (store.Present()) return 0;
    std::scoped_lock lock(vm.displayLock);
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
        platform::send_notify_message(vm.window, platform::kMessageFrameBuffersReady,
                                      static_cast<std::intptr_t>(Output().MinStretch()),
                                      static_cast<std::intptr_t>((width << 16) | height));
    } else if (vm.displayNotify.load() && (d.aspect != d.previousAspect || d.mode != d.previousMode)) {
        platform::send_notify_message(vm.window, platform::kMessageFrameBuffersReady, 0, 0);
    }
    return 0;
}

void FreeRenderBuffers() {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    if (!store.Present()) return;
    // At the end of a stream every decoded frame is shown first.
    while (vm.playState.load() != kStateStop && Display().overlayReady.load() && store.WaitingCount() > 0 &&
           !vm.renderStop.load() && !vm.decodeQuit.load())
        platform::sleep_ms(10);
    if (vm.rendering) vm.rendering->reset();
    std::scoped_lock lock(vm.displayLock);
    store.Free();
}

void PresentFrame() {
    ModuleState& vm = Vm();
    std::scoped_lock lock(vm.displayLock);
    FrameStore& store = Store();
    if (store.shown && store.Present() && Display().overlayReady.load()) Draw(*store.shown);
}

void PresentFrameNode(FrameNode* node) {
    ModuleState& vm = Vm();
    std::scoped_lock lock(vm.displayLock);
    if (node && Store().Present() && Display().overlayReady.load()) Draw(*node);
}

void RenderLoop() {
    ModuleState& vm = Vm();
    FrameStore& store = Store();
    DisplayState& d = Display();
    while (!vm.renderStop.load()) {
        vm.rendering->wait(platform::kInfinite);
        if (vm.renderStop.load()) break;
        if (d.overlayReady.load() && store.Present()) {
            std::scoped_lock lock(vm.displayLock);
            const std::int64_t clock = vm.clock.load();
            store.Recycle(clock);
            FrameNode* node = store.FirstWaiting();
            const std::int32_t speed = vm.speed.load();
            const bool due = node && (speed != 0 ? clock >= node->pts : !vm.frameStep.load());
            if (due && store.Present()) {
                std::uint8_t* data = nullptr;
                std::int32_t pitch = 0;
                if (Output().Lock(data, pitch)) {
                    vm.latenessMs.store((clock - node->pts) / 90);
                    if (speed == 0 || speed >= 2000) vm.clock.store(node->pts);
                    Convert(*node, data, pitch);
                    if (speed == 0) vm.frameStep.store(true);
                    Output().Unlock();
                    Output().Flip();
                    store.MarkShown(node);
                    vm.lastPosition.store(node->pts);
                    {
                        std::scoped_lock q(vm.queueLock);
                        node->pts = 0;
                    }
                    if (vm.stillHold.load() && node == store.awaited) {
                        store.awaited = nullptr;
                        EndStillHold();
                    }
                }
            }
        }
        platform::sleep_ms(5);
    }
}

orvex::ResultCode FitOverlayRect(const orvex::Rect& destination) {
    ModuleState& vm = Vm();
    DisplayState& d = Display();
    std::scoped_lock lock(vm.displayLock);
    if (!Output().Exists() || d.width == 0) return 0;
    orvex::Rect dest = (d.mode & kModeLetterbox) ? LetterboxRect(destination) : destination;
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
        result = Output().Place(source, dest);
        if (result != 0 && result != pictor_result::NoStretch) {
            result = recreate();
            if (result == 0) {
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
    ModuleState& vm = Vm();
    DisplayState& d = Display();
    std::scoped_lock lock(vm.displayLock);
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
    std::scoped_lock lock(Vm().displayLock);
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
    std::scoped_lock lock(Vm().displayLock);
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
    std::scoped_lock lock(Vm().displayLock);
    if (!Display().overlayReady.load()) return false;
    return Output().Clear();
}

void ReleaseOverlay() {
    std::scoped_lock lock(Vm().displayLock);
    Output().Release();
    Display().overlayReady.store(false);
    Display().lastBufferWidth = Display().lastBufferHeight = 0;
}

}  // namespace orvex::pictor
