#pragma once
// Video without a native window: the graph's decoded pictures, converted to
// packed YUY2 by the graph, are drawn into an overlay surface and flipped,
// so they reach the process's frame sink (platform/Overlay.h) exactly as the
// built-in chain's pictures do. Used only by the graph's video streaming
// thread, one picture at a time.
#include <cstdint>
#include <memory>

#include "Overlay.h"

namespace graphrun {

class FrameOutput {
public:
    FrameOutput();
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // One YUY2 picture of width x height, rows `stride` bytes apart. The
    // surface is (re)made for a new size; a picture that cannot be shown
    // (no display, lost surface) is dropped. False when dropped.
    bool show(const std::uint8_t* data, std::int32_t stride, std::uint32_t width, std::uint32_t height);

private:
    std::unique_ptr<platform::OverlayDisplay> m_display;
    std::unique_ptr<platform::OverlaySurface> m_surface;
};

}  // namespace graphrun
