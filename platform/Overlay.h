#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Geometry.h"

// The display's YUV overlay: a packed 4:2:2 surface (YUY2 or UYVY) that the
// video decoder locks, fills and flips, shown in the video window at a
// destination rectangle. Here the surface lives in memory; every flip hands
// the new front buffer to the process's frame sink, which the player's video
// window (or a test) installs. With no sink installed frames are dropped
// after the flip, as on a headless run.
//
// The simulated display is described by an OverlayDisplayConfig that tests
// set before a display is opened (capabilities, formats, screen size,
// primary pixel format), so the fitting rules and every fallback can be
// exercised.
//
// Thread-safety: an OverlayDisplay and its surfaces are used by one thread
// at a time (the video decoder's display lock serialises them). The
// process-wide functions (config, sink, simulated loss) and OverlayDelivery
// are safe from any thread.
namespace platform {

enum class OverlayFormat : std::uint32_t { Yuy2 = 1, Uyvy = 2 };

enum class OverlayStatus {
    Ok,
    NoDisplay,          // the display object or primary surface cannot be made
    FormatUnsupported,  // the display has no overlay in this format
    NoBackBuffer,       // the display cannot give this overlay a back buffer
    NoStretchHardware,  // placement needs a stretch the display cannot do
    InvalidRect,        // rectangles outside the surface, empty, misaligned or beyond the stretch limits
    SurfaceLost,        // the surface must be restored before use
    Busy,               // locked twice, or unlocked without a lock
};

// Capability bits of OverlayCaps::flags.
inline constexpr std::uint32_t kOverlayCapOverlay = 0x1;            // has a YUV overlay
inline constexpr std::uint32_t kOverlayCapStretch = 0x2;            // overlay can stretch and shrink
inline constexpr std::uint32_t kOverlayCapAlignBoundarySrc = 0x4;   // source left a multiple of srcBoundaryAlign
inline constexpr std::uint32_t kOverlayCapAlignSizeSrc = 0x8;       // source width a multiple of srcSizeAlign
inline constexpr std::uint32_t kOverlayCapAlignBoundaryDest = 0x10; // destination left a multiple of destBoundaryAlign
inline constexpr std::uint32_t kOverlayCapAlignSizeDest = 0x20;     // destination width a multiple of destSizeAlign

// What the display's overlay can do. Stretch factors are destination size
// x 1000 / source size (1000 = 1.0); 0 means no limit.
struct OverlayCaps {
    std::uint32_t flags = kOverlayCapOverlay | kOverlayCapStretch;
    std::uint32_t minStretch = 0;
    std::uint32_t maxStretch = 0;
    std::uint32_t srcBoundaryAlign = 0;
    std::uint32_t srcSizeAlign = 0;
    std::uint32_t destBoundaryAlign = 0;
    std::uint32_t destSizeAlign = 0;
};

// Pixel format of the primary (desktop) surface, from which the colour key
// is chosen.
struct PrimaryFormat {
    bool rgb = true;
    std::uint32_t bitsPerPixel = 32;
    std::uint32_t redMask = 0xFF0000;
    std::uint32_t greenMask = 0x00FF00;
    std::uint32_t blueMask = 0x0000FF;
};

// Destination colour key for a primary format: 8 bits -> 253; 16 bits 5-6-5
// -> 0x2084; 16 bits 5-5-5 -> 0x1084; 24 or 32 bits -> 0x040404; anything
// else (or no RGB format) -> 0.
std::uint32_t OverlayColourKey(const PrimaryFormat& format);

struct OverlayDisplayConfig {
    // Capabilities as the display reports them; nullopt makes reading them
    // fail.
    std::optional<OverlayCaps> caps = OverlayCaps{};
    std::uint32_t screenWidth = 1920;
    std::uint32_t screenHeight = 1080;
    PrimaryFormat primary{};
    bool yuy2 = true;
    bool uyvy = true;
    bool backBuffer = true;
    // Surface rows are padded to a multiple of this many bytes (at least 1).
    std::uint32_t pitchAlign = 64;
    bool displayAvailable = true;
};

// The config that the next OverlayDisplay::open takes (open displays keep
// theirs). Reset restores the defaults above.
void SetOverlayDisplayConfig(const OverlayDisplayConfig& config);
void ResetOverlayDisplayConfig();
OverlayDisplayConfig CurrentOverlayDisplayConfig();

// One flipped frame as the window (or a test) receives it. The bytes are
// valid only during the call; a sink that keeps a frame copies them.
namespace detail {
struct OverlayBuffer;
}

struct OverlayFrame {
    const std::uint8_t* bytes = nullptr;  // first row; rows are `pitch` bytes apart
    std::int32_t pitch = 0;
    OverlayFormat format = OverlayFormat::Yuy2;
    std::uint32_t width = 0;   // surface size in pixels
    std::uint32_t height = 0;
    orvex::Rect source{};      // part of the surface shown (as last placed; whole surface before)
    orvex::Rect destination{}; // where it is shown, in screen pixels (empty before placement)
    bool visible = false;      // placed and shown
    std::uint64_t sequence = 0;  // counts flips of this process, from 1
    // The shape the picture is meant to be seen at (display width to
    // height, any scale); 0 x 0 when its drawer did not say.
    std::int32_t aspectWidth = 0, aspectHeight = 0;
    detail::OverlayBuffer* buffer = nullptr;  // the flipped buffer, for HoldOverlayFrame in the sink
};
// Called on the thread that delivers the flip (the render thread), under the
// sink lock: it must not install another sink from inside the call.
using OverlayFrameSink = std::function<void(const OverlayFrame&)>;

// A flip on its way to the frame sink. OverlaySurface::flip(delivery) makes
// it while the caller still holds its own locks; deliver() hands it to the
// sink once they are released, so no caller lock is held across the sink.
// Until then the frame's bytes stay as flipped: a later lock of the same
// buffer draws into a fresh copy. Frames reach the sink in flip order; a
// delivery that comes after a later flip's is dropped (the newer picture is
// already on screen). Move-only; dropping it undelivered is allowed.
class OverlayDelivery {
public:
    OverlayDelivery() = default;
    ~OverlayDelivery();
    OverlayDelivery(OverlayDelivery&& other) noexcept;
    OverlayDelivery& operator=(OverlayDelivery&& other) noexcept;
    OverlayDelivery(const OverlayDelivery&) = delete;
    OverlayDelivery& operator=(const OverlayDelivery&) = delete;

    explicit operator bool() const { return m_buffer != nullptr; }
    // Calls the sink (if any) with the frame; afterwards this is empty.
    void deliver();

private:
    friend class OverlaySurface;
    void release();
    std::shared_ptr<detail::OverlayBuffer> m_buffer;
    OverlayFrame m_frame;
};

// Keeps a flipped frame's bytes as they were flipped for as long as it
// lives, after the sink has returned: a later lock of the same buffer draws
// into a fresh copy instead. Move-only; empty when made from no frame.
class OverlayFrameHold {
public:
    OverlayFrameHold() = default;
    ~OverlayFrameHold();
    OverlayFrameHold(OverlayFrameHold&& other) noexcept = default;
    OverlayFrameHold& operator=(OverlayFrameHold&& other) noexcept;
    OverlayFrameHold(const OverlayFrameHold&) = delete;
    OverlayFrameHold& operator=(const OverlayFrameHold&) = delete;
    explicit operator bool() const { return m_buffer != nullptr; }

private:
    friend OverlayFrameHold HoldOverlayFrame(const OverlayFrame& frame);
    std::shared_ptr<detail::OverlayBuffer> m_buffer;
};
// Called inside the sink with the frame it was given.
OverlayFrameHold HoldOverlayFrame(const OverlayFrame& frame);

// Installs the sink for every surface of the process (empty to remove);
// returns once no call into the previous sink is running.
void SetOverlayFrameSink(OverlayFrameSink sink);

// Flips made so far in the process, and the sequence of the newest frame a
// delivery handed on (to the sink, or to nothing without one): once the
// second has reached a reading of the first, every flip made before that
// reading has been through the sink. For tests.
std::uint64_t OverlayFlipsMade();
std::uint64_t OverlayFlipsDelivered();

// Whether the video side shows every picture it decodes, however late,
// rather than dropping those it cannot decode in time: for a capture of
// every picture (a test, an export) that no one watches in real time.
// Process-wide; off unless set.
void SetOverlayShowsEveryPicture(bool every);
bool OverlayShowsEveryPicture();

// Marks every surface that exists now as lost, as a display mode change
// would: locks, flips and placements fail with SurfaceLost until restored.
void SimulateOverlaySurfacesLost();

class OverlaySurface;

class OverlayDisplay {
public:
    // Opens the display with the current config; null when there is none
    // (the caller reports NoDisplay).
    static std::unique_ptr<OverlayDisplay> open();
    ~OverlayDisplay();
    OverlayDisplay(const OverlayDisplay&) = delete;
    OverlayDisplay& operator=(const OverlayDisplay&) = delete;

    // nullopt when the display cannot report them.
    std::optional<OverlayCaps> caps() const;
    orvex::Rect screen() const;
    std::uint32_t colour_key() const;

    // An overlay surface of width x height pixels (both at least 1) with one
    // back buffer or none.
    OverlayStatus create_surface(OverlayFormat format, std::uint32_t width, std::uint32_t height, bool backBuffer,
                                 std::unique_ptr<OverlaySurface>& surface);

    // Paints the colour key into a rectangle of the primary surface. The
    // in-memory display composes the overlay itself and needs no key: this
    // succeeds without effect.
    bool fill_colour_key(const orvex::Rect& rect);
    // Restores the primary surface after a loss; always succeeds here.
    bool restore_primary();

    // Every instance is made by open().
    explicit OverlayDisplay(const OverlayDisplayConfig& config);

private:
    OverlayDisplayConfig m_config;
};

class OverlaySurface {
public:
    ~OverlaySurface();
    OverlaySurface(const OverlaySurface&) = delete;
    OverlaySurface& operator=(const OverlaySurface&) = delete;

    OverlayFormat format() const { return m_format; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::int32_t pitch() const { return m_pitch; }
    std::uint32_t back_buffer_count() const { return m_buffers.size() > 1 ? 1 : 0; }

    // Locks the whole buffer to be drawn (the back buffer, or the only one)
    // and gives its first byte and pitch. Busy when already locked,
    // SurfaceLost when lost.
    OverlayStatus lock(std::uint8_t*& data, std::int32_t& pitch);
    OverlayStatus unlock();
    // Shows what was drawn: with a back buffer it becomes the front buffer;
    // without one the only buffer is presented again. The new front buffer
    // goes to the frame sink. Busy while locked.
    OverlayStatus flip();
    // The same flip with the sink call left to `delivery` (empty unless Ok).
    OverlayStatus flip(OverlayDelivery& delivery);
    // Places the overlay: the source part of the surface shown at the
    // destination (screen pixels), or hidden. Checks the rectangles against
    // the display's capabilities as the hardware would.
    OverlayStatus update(const orvex::Rect& source, const orvex::Rect& destination, bool show);
    // The shape the next flips' picture is meant to be seen at (display
    // width to height); 0 x 0 for none.
    void set_aspect(std::int32_t width, std::int32_t height) {
        m_aspect_width = width;
        m_aspect_height = height;
    }

    bool is_lost() const;
    // Brings a lost surface back; its contents are undefined (kept here).
    OverlayStatus restore();
    // Marks this surface lost (tests).
    void simulate_lost();

    // The front buffer (what the last flip showed), for tests and redraws.
    const std::uint8_t* front() const;

    // Every instance is made by OverlayDisplay::create_surface.
    OverlaySurface(OverlayFormat format, std::uint32_t width, std::uint32_t height, std::int32_t pitch,
                   bool backBuffer, const OverlayDisplayConfig& config);

private:
    OverlayFormat m_format;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::int32_t m_pitch;
    OverlayDisplayConfig m_config;
    std::vector<std::shared_ptr<detail::OverlayBuffer>> m_buffers;  // 1 or 2 buffers of pitch x height bytes
    std::size_t m_front = 0;
    bool m_locked = false;
    bool m_lost = false;
    std::uint64_t m_lossGeneration;  // process loss count when made or last restored
    orvex::Rect m_source{};
    orvex::Rect m_destination{};
    bool m_visible = false;
    std::int32_t m_aspect_width = 0, m_aspect_height = 0;
};

}  // namespace platform
