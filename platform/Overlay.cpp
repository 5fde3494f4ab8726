// The in-memory overlay display: surfaces are plain buffers, flips go to the
// process's frame sink, placement is checked against the configured
// capabilities as display hardware would check it.
#include "Overlay.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct SharedState {
    std::mutex configLock;
    OverlayDisplayConfig config;  // guarded by configLock
    std::mutex sinkLock;
    OverlayFrameSink sink;  // guarded by sinkLock, called under it
    std::atomic<std::uint64_t> flips{0};
    std::atomic<std::uint64_t> lossGeneration{0};
};

SharedState& shared() {
    static SharedState state;
    return state;
}

// Black in each byte order: Y 0x00 with neutral chroma 0x80.
void fill_black(std::vector<std::uint8_t>& buffer, OverlayFormat format) {
    const std::uint8_t first = format == OverlayFormat::Yuy2 ? 0x00 : 0x80;
    const std::uint8_t second = format == OverlayFormat::Yuy2 ? 0x80 : 0x00;
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        buffer[i] = first;
        buffer[i + 1] = second;
    }
}

bool multiple_of(std::int64_t value, std::uint32_t align) { return align == 0 || value % align == 0; }

// Stretch factor in thousandths, as the display compares it.
std::int64_t stretch(std::int32_t dest, std::int32_t source) {
    return static_cast<std::int64_t>(dest) * 1000 / source;
}

}  // namespace

std::uint32_t OverlayColourKey(const PrimaryFormat& format) {
    if (!format.rgb) return 0;
    switch (format.bitsPerPixel) {
    case 8:
        return 253;
    case 16:
        if (format.redMask == 0xF800 && format.greenMask == 0x07E0 && format.blueMask == 0x001F) return 0x2084;
        if (format.redMask == 0x7C00 && format.greenMask == 0x03E0 && format.blueMask == 0x001F) return 0x1084;
        return 0;
    case 24:
    case 32:
        return 0x040404;
    default:
        return 0;
    }
}

void SetOverlayDisplayConfig(const OverlayDisplayConfig& config) {
    std::scoped_lock lock(shared().configLock);
    shared().config = config;
}

void ResetOverlayDisplayConfig() { SetOverlayDisplayConfig(OverlayDisplayConfig{}); }

OverlayDisplayConfig CurrentOverlayDisplayConfig() {
    std::scoped_lock lock(shared().configLock);
    return shared().config;
}

void SetOverlayFrameSink(OverlayFrameSink sink) {
    std::scoped_lock lock(shared().sinkLock);
    shared().sink = std::move(sink);
}

void SimulateOverlaySurfacesLost() { shared().lossGeneration.fetch_add(1); }

// ---------------------------------------------------------------------------

std::unique_ptr<OverlayDisplay> OverlayDisplay::open() {
    const OverlayDisplayConfig config = CurrentOverlayDisplayConfig();
    if (!config.displayAvailable) return nullptr;
    return std::make_unique<OverlayDisplay>(config);
}

OverlayDisplay::OverlayDisplay(const OverlayDisplayConfig& config) : m_config(config) {}
OverlayDisplay::~OverlayDisplay() = default;

std::optional<OverlayCaps> OverlayDisplay::caps() const { return m_config.caps; }

orvex::Rect OverlayDisplay::screen() const {
    return {0, 0, static_cast<std::int32_t>(m_config.screenWidth), static_cast<std::int32_t>(m_config.screenHeight)};
}

std::uint32_t OverlayDisplay::colour_key() const { return OverlayColourKey(m_config.primary); }

OverlayStatus OverlayDisplay::create_surface(OverlayFormat format, std::uint32_t width, std::uint32_t height,
                                             bool backBuffer, std::unique_ptr<OverlaySurface>& surface) {
    surface.reset();
    const bool supported = format == OverlayFormat::Yuy2 ? m_config.yuy2 : m_config.uyvy;
    if (!supported) return OverlayStatus::FormatUnsupported;
    if (backBuffer && !m_config.backBuffer) return OverlayStatus::NoBackBuffer;
    constexpr std::uint32_t kMaxSide = 8192;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return OverlayStatus::InvalidRect;
    const std::uint32_t align = m_config.pitchAlign == 0 ? 1 : m_config.pitchAlign;
    const std::uint32_t pitch = (2 * width + align - 1) / align * align;
    surface = std::make_unique<OverlaySurface>(format, width, height, static_cast<std::int32_t>(pitch), backBuffer,
                                               m_config);
    return OverlayStatus::Ok;
}

bool OverlayDisplay::fill_colour_key(const orvex::Rect&) { return true; }

bool OverlayDisplay::restore_primary() { return true; }

// ---------------------------------------------------------------------------

OverlaySurface::OverlaySurface(OverlayFormat format, std::uint32_t width, std::uint32_t height, std::int32_t pitch,
                               bool backBuffer, const OverlayDisplayConfig& config)
    : m_format(format),
      m_width(width),
      m_height(height),
      m_pitch(pitch),
      m_config(config),
      m_buffers(backBuffer ? 2 : 1, std::vector<std::uint8_t>(static_cast<std::size_t>(pitch) * height)),
      m_lossGeneration(shared().lossGeneration.load()),
      m_source{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)} {
    for (auto& buffer : m_buffers) fill_black(buffer, format);
}

OverlaySurface::~OverlaySurface() = default;

bool OverlaySurface::is_lost() const { return m_lost || m_lossGeneration != shared().lossGeneration.load(); }

void OverlaySurface::simulate_lost() { m_lost = true; }

OverlayStatus OverlaySurface::restore() {
    m_lost = false;
    m_lossGeneration = shared().lossGeneration.load();
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::lock(std::uint8_t*& data, std::int32_t& pitch) {
    if (is_lost()) return OverlayStatus::SurfaceLost;
    if (m_locked) return OverlayStatus::Busy;
    m_locked = true;
    data = m_buffers[m_buffers.size() > 1 ? 1 - m_front : m_front].data();
    pitch = m_pitch;
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::unlock() {
    if (!m_locked) return OverlayStatus::Busy;
    m_locked = false;
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::flip() {
    if (is_lost()) return OverlayStatus::SurfaceLost;
    if (m_locked) return OverlayStatus::Busy;
    if (m_buffers.size() > 1) m_front = 1 - m_front;
    OverlayFrame frame;
    frame.bytes = m_buffers[m_front].data();
    frame.pitch = m_pitch;
    frame.format = m_format;
    frame.width = m_width;
    frame.height = m_height;
    frame.source = m_source;
    frame.destination = m_destination;
    frame.visible = m_visible;
    frame.sequence = shared().flips.fetch_add(1) + 1;
    std::scoped_lock lock(shared().sinkLock);
    if (shared().sink) shared().sink(frame);
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::update(const orvex::Rect& source, const orvex::Rect& destination, bool show) {
    if (is_lost()) return OverlayStatus::SurfaceLost;
    if (!show) {
        m_visible = false;
        return OverlayStatus::Ok;
    }
    const std::int32_t w = static_cast<std::int32_t>(m_width), h = static_cast<std::int32_t>(m_height);
    if (source.width() <= 0 || source.height() <= 0 || source.left < 0 || source.top < 0 || source.right > w ||
        source.bottom > h || destination.width() <= 0 || destination.height() <= 0) {
        return OverlayStatus::InvalidRect;
    }
    if (destination.left < 0 || destination.top < 0 ||
        destination.right > static_cast<std::int32_t>(m_config.screenWidth) ||
        destination.bottom > static_cast<std::int32_t>(m_config.screenHeight)) {
        return OverlayStatus::InvalidRect;
    }
    // What the hardware can do, whether or not it can report it.
    const OverlayCaps caps = m_config.caps.value_or(OverlayCaps{});
    const bool scaled = destination.width() != source.width() || destination.height() != source.height();
    if (scaled && !(caps.flags & kOverlayCapStretch)) return OverlayStatus::NoStretchHardware;
    for (const std::int64_t factor :
         {stretch(destination.width(), source.width()), stretch(destination.height(), source.height())}) {
        if (caps.minStretch != 0 && factor < caps.minStretch) return OverlayStatus::InvalidRect;
        if (caps.maxStretch != 0 && factor > caps.maxStretch) return OverlayStatus::InvalidRect;
    }
    if (((caps.flags & kOverlayCapAlignBoundarySrc) && !multiple_of(source.left, caps.srcBoundaryAlign)) ||
        ((caps.flags & kOverlayCapAlignSizeSrc) && !multiple_of(source.width(), caps.srcSizeAlign)) ||
        ((caps.flags & kOverlayCapAlignBoundaryDest) && !multiple_of(destination.left, caps.destBoundaryAlign)) ||
        ((caps.flags & kOverlayCapAlignSizeDest) && !multiple_of(destination.width(), caps.destSizeAlign))) {
        return OverlayStatus::InvalidRect;
    }
    m_source = source;
    m_destination = destination;
    m_visible = true;
    return OverlayStatus::Ok;
}

}  // namespace platform
