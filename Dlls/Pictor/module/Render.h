#pragma once
// The display side of the video module: frame buffers and the overlay they
// are shown in, display modes (letterbox, pan-scan), the scale maps, the
// render thread and the presentation clock's timer.
#include <atomic>
#include <cstdint>

#include "DisplayKernels.h"
#include "FrameStore.h"
#include "Geometry.h"
#include "Message.h"
#include "ResultCodes.h"

namespace orvex::pictor {

// Display mode word bits.
inline constexpr std::int32_t kModePanScan = 1;
inline constexpr std::int32_t kModeLetterbox = 2;

// Guarded by the display lock, except the atomics.
struct DisplayState {
    std::uint32_t width = 0;   // picture size of the frame store
    std::uint32_t height = 0;
    std::uint32_t panScanWidth = 0;
    std::int32_t aspect = 0, mode = 0;          // SetDisplayMode
    std::int32_t previousAspect = 0, previousMode = 0;
    std::uint32_t outputWidth = 0, outputHeight = 0;
    std::uint32_t placedWidth = 0, placedHeight = 0;
    std::uint32_t lastBufferWidth = 0, lastBufferHeight = 0;
    ScaleMaps maps;
    bool lineDrop = false;
    bool resample = false;
    PackContext pack;
    std::int32_t colour[3] = {50, 50, 50};  // luma, Cb, Cr as set by the property
    std::atomic<bool> overlayReady{false};
};

DisplayState& Display();

// Decode thread: frame buffers and overlay for a width x height picture;
// sends message 2028 when the overlay is made. 0 or a result code, which
// also becomes the last error.
orvex::ResultCode AllocRenderBuffers(std::uint32_t width, std::uint32_t height);
// Any thread: messages go to `window` from now on; while an overlay exists,
// the window hears its picture size (message 2028) at once.
void SetNotifyWindow(platform::WindowHandle window);
// Waits (while playing) until every queued frame was shown, then frees the
// buffers. The overlay stays. At the end of a stream the last picture
// stands (keepStanding); a stop or close takes it away.
void FreeRenderBuffers(bool keepStanding = false);

// Redraws the shown frame; draws a given frame now, with the subpicture and
// highlight of its own time, which is then the picture on screen (display
// lock taken).
void PresentFrame();
// false: nothing drawn (no overlay or frame store)
bool PresentFrameNode(FrameNode* node, std::int64_t time);

// The render thread's loop; returns when Vm().renderStop is set.
void RenderLoop();

// The work of VM_SetWindowRect and of property 12.
orvex::ResultCode FitOverlayRect(const orvex::Rect& destination);
orvex::ResultCode SetDestinationRect(const orvex::Rect& destination);
// Property 5: {aspect, mode}.
void SetDisplayMode(std::int32_t aspect, std::int32_t mode);
// Property 9, redrawing the shown frame.
void SetColourAdjustProperty(std::int32_t value);
// Property 6: black overlay; false without one.
bool ClearOverlayProperty();
// Drops the overlay (close).
void ReleaseOverlay();

}  // namespace orvex::pictor
