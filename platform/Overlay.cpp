// The in-memory overlay display: surfaces are plain buffers, flips go to the
// process's frame sink, placement is checked against the configured
// capabilities as display hardware would check it.
#include "Overlay.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {

namespace detail {
// One buffer of a surface. `deliveries` counts flips of it not yet through
// the sink and holds on its frames; the surface never draws into a buffer
// while one is pending.
struct OverlayBuffer : std::enable_shared_from_this<OverlayBuffer> {
    explicit OverlayBuffer(std::size_t size) : bytes(size) {}
    std::vector<std::uint8_t> bytes;
    // Raised by a flip or a hold and lowered when that owner lets go; above 0 the bytes must not
    // change.
    std::atomic<int> deliveries{0};
};
}  // namespace detail

namespace {

using detail::OverlayBuffer;

// Process-wide state behind the free functions. The config and the sink have separate locks, so a
// slow sink does not hold up a thread that reads the config.
struct SharedState {
    std::mutex configLock;
    OverlayDisplayConfig config;  // guarded by configLock
    std::mutex sinkLock;
    OverlayFrameSink sink;           // guarded by sinkLock, called under it
    std::uint64_t lastDelivered = 0;  // sequence of the newest frame given to the sink; sinkLock
    // Counts successful flips; the value after each increment is that frame's sequence number.
    std::atomic<std::uint64_t> flips{0};
    // Each surface remembers the value it was made or restored at, and counts as lost once this
    // one differs.
    std::atomic<std::uint64_t> lossGeneration{0};
    std::atomic<bool> everyPicture{false};
};

// The function-local static is built on first use, and the language makes that safe when several
// threads arrive together.
SharedState& shared() {
    static SharedState state;
    return state;
}

// Black in each byte order: Y 0x00 with neutral chroma 0x80.
void fill_black(std::vector<std::uint8_t>& buffer, OverlayFormat format) {
    const std::uint8_t first = format == OverlayFormat::Yuy2 ? 0x00 : 0x80;
    const std::uint8_t second = format == OverlayFormat::Yuy2 ? 0x80 : 0x00;
    // Works in byte pairs over the whole buffer, row padding included; the i + 1 bound keeps the
    // second write inside a buffer of odd size.
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        buffer[i] = first;
        buffer[i + 1] = second;
    }
}

// An alignment of 0 means no restriction, and testing it first also avoids a division by zero.
bool multiple_of(std::int64_t value, std::uint32_t align) { return align == 0 || value % align == 0; }

// Stretch factor in thousandths, as the display compares it.
std::int64_t stretch(std::int32_t dest, std::int32_t source) {
    // Widened to 64 bits because dest * 1000 can exceed 32 bits. The division truncates: 1080 over
    // 720 gives 1500, 500 over 720 gives 694. The source must not be 0; update() checks that
    // before calling.
    return static_cast<std::int64_t>(dest) * 1000 / source;
}

}  // namespace

std::uint32_t OverlayColourKey(const PrimaryFormat& format) {
    if (!format.rgb) return 0;
    switch (format.bitsPerPixel) {
    case 8:
        return 253;
    case 16:
        // The masks must match exactly, since the same grey has different bits in each layout:
        // 0x2084 puts 4 in each 5-6-5 field, and 0x1084 puts 4 in each 5-5-5 field.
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

void SetOverlayShowsEveryPicture(bool every) { shared().everyPicture.store(every); }

bool OverlayShowsEveryPicture() { return shared().everyPicture.load(); }

// One increment marks every existing surface without a list of them; each finds out at its next
// is_lost() check.
void SimulateOverlaySurfacesLost() { shared().lossGeneration.fetch_add(1); }

std::uint64_t OverlayFlipsMade() { return shared().flips.load(); }

std::uint64_t OverlayFlipsDelivered() {
    // Waits for a sink call in progress, so a returned sequence has finished its sink call. For
    // the same reason a sink must not call this itself: the mutex is not recursive.
    std::scoped_lock lock(shared().sinkLock);
    return shared().lastDelivered;
}

// ---------------------------------------------------------------------------

OverlayDelivery::~OverlayDelivery() { release(); }

// Moving the pointer hands over the pending count unchanged. The source keeps a stale frame, but
// its null buffer makes deliver() and release() do nothing.
OverlayDelivery::OverlayDelivery(OverlayDelivery&& other) noexcept
    : m_buffer(std::move(other.m_buffer)), m_frame(other.m_frame) {}

OverlayDelivery& OverlayDelivery::operator=(OverlayDelivery&& other) noexcept {
    if (this != &other) {
        // The flip held so far is given up undelivered; without this its buffer would stay counted
        // as pending for good.
        release();
        m_buffer = std::move(other.m_buffer);
        m_frame = other.m_frame;
    }
    return *this;
}

void OverlayDelivery::release() {
    if (!m_buffer) return;
    // Release: the sink's reads come before the surface draws into it again.
    m_buffer->deliveries.fetch_sub(1, std::memory_order_release);
    // May free the buffer: the surface can have replaced it with a copy in lock(), leaving this as
    // the last owner.
    m_buffer.reset();
}

void OverlayDelivery::deliver() {
    if (!m_buffer) return;
    {
        std::scoped_lock lock(shared().sinkLock);
        // Deliveries may arrive out of order from different threads. If flip 5 has been delivered,
        // a late flip 4 fails this test and is dropped without a sink call.
        if (m_frame.sequence > shared().lastDelivered) {
            // Advances even with no sink installed, so a wait on OverlayFlipsDelivered() also ends
            // in a headless run.
            shared().lastDelivered = m_frame.sequence;
            if (shared().sink) shared().sink(m_frame);
        }
    }
    // Comes after the sink has returned, so a hold made inside it raises the count before this
    // lowers it and the count never touches 0 in between. Dropped frames are released here too.
    release();
}

OverlayFrameHold::~OverlayFrameHold() {
    // Release order pairs with the acquire load in OverlaySurface::lock(): the holder's reads
    // finish before the buffer is drawn into again.
    if (m_buffer) m_buffer->deliveries.fetch_sub(1, std::memory_order_release);
}

OverlayFrameHold& OverlayFrameHold::operator=(OverlayFrameHold&& other) noexcept {
    if (this != &other) {
        // Lets go of the frame held until now before taking over the other's; the count taken over
        // stays as it is.
        if (m_buffer) m_buffer->deliveries.fetch_sub(1, std::memory_order_release);
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

OverlayFrameHold HoldOverlayFrame(const OverlayFrame& frame) {
    OverlayFrameHold hold;
    if (!frame.buffer) return hold;
    // The delivery still counts the buffer, so it is alive and unchanged here.
    frame.buffer->deliveries.fetch_add(1, std::memory_order_relaxed);
    // The frame carries only a raw pointer, so shared ownership is recovered from the buffer
    // itself. The hold can then outlive both the delivery and the surface.
    hold.m_buffer = frame.buffer->shared_from_this();
    return hold;
}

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
    // Cleared before any check, so after a failure the caller holds null and its previous surface
    // is gone.
    surface.reset();
    const bool supported = format == OverlayFormat::Yuy2 ? m_config.yuy2 : m_config.uyvy;
    if (!supported) return OverlayStatus::FormatUnsupported;
    if (backBuffer && !m_config.backBuffer) return OverlayStatus::NoBackBuffer;
    constexpr std::uint32_t kMaxSide = 8192;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return OverlayStatus::InvalidRect;
    const std::uint32_t align = m_config.pitchAlign == 0 ? 1 : m_config.pitchAlign;
    // Two bytes per pixel, rounded up to the alignment: width 720 with alignment 64 gives (1440 +
    // 63) / 64 * 64 = 1472.
    const std::uint32_t pitch = (2 * width + align - 1) / align * align;
    // The surface gets its own copy of the config, so it does not depend on the display staying
    // alive.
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
      m_lossGeneration(shared().lossGeneration.load()),
      m_source{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)} {
    for (int i = 0; i < (backBuffer ? 2 : 1); ++i) {
        m_buffers.push_back(std::make_shared<OverlayBuffer>(static_cast<std::size_t>(pitch) * height));
        // Both buffers start black, so a flip made before any drawing shows black, not zero bytes.
        fill_black(m_buffers.back()->bytes, format);
    }
}

// Take the pointer again after a lock: on a surface with a single buffer, lock() may have replaced
// that buffer.
const std::uint8_t* OverlaySurface::front() const { return m_buffers[m_front]->bytes.data(); }

OverlaySurface::~OverlaySurface() = default;

// Two independent causes: this surface marked alone, or a process-wide loss since it was made or
// last restored.
bool OverlaySurface::is_lost() const { return m_lost || m_lossGeneration != shared().lossGeneration.load(); }

void OverlaySurface::simulate_lost() { m_lost = true; }

OverlayStatus OverlaySurface::restore() {
    // Both causes must be cleared, or is_lost() would stay true. Pixels, placement and any lock
    // are left as they were.
    m_lost = false;
    m_lossGeneration = shared().lossGeneration.load();
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::lock(std::uint8_t*& data, std::int32_t& pitch) {
    if (is_lost()) return OverlayStatus::SurfaceLost;
    if (m_locked) return OverlayStatus::Busy;
    m_locked = true;
    // With two buffers 1 - m_front is the hidden one. Taken by reference because the slot itself
    // may be given a new buffer below.
    std::shared_ptr<OverlayBuffer>& target = m_buffers[m_buffers.size() > 1 ? 1 - m_front : m_front];
    if (target->deliveries.load(std::memory_order_acquire) > 0) {
        // A frame of this buffer is still on its way to the sink: draw into
        // a copy (its contents as a real back buffer would keep them).
        auto fresh = std::make_shared<OverlayBuffer>(0);
        fresh->bytes = target->bytes;
        // Only the surface's slot changes; the old buffer lives on through the deliveries and
        // holds that own it, and the new one starts with a count of 0.
        target = std::move(fresh);
    }
    data = target->bytes.data();
    pitch = m_pitch;
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::unlock() {
    // Loss is not checked here, so a lock taken before the surface was lost can still be ended.
    if (!m_locked) return OverlayStatus::Busy;
    m_locked = false;
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::flip() {
    OverlayDelivery delivery;
    const OverlayStatus st = flip(delivery);
    // After a failed flip the delivery is empty and this does nothing.
    delivery.deliver();
    return st;
}

OverlayStatus OverlaySurface::flip(OverlayDelivery& delivery) {
    // Gives up any earlier flip still in the caller's object, and leaves it empty if a check below
    // fails.
    delivery = OverlayDelivery{};
    if (is_lost()) return OverlayStatus::SurfaceLost;
    if (m_locked) return OverlayStatus::Busy;
    // With two buffers the index goes 0, 1, 0; a single buffer stays at 0 and is presented again.
    if (m_buffers.size() > 1) m_front = 1 - m_front;
    const std::shared_ptr<OverlayBuffer>& shown = m_buffers[m_front];
    OverlayFrame& frame = delivery.m_frame;
    frame.bytes = shown->bytes.data();
    frame.pitch = m_pitch;
    frame.format = m_format;
    frame.width = m_width;
    frame.height = m_height;
    // Placement and aspect are copied at flip time, so a later update() or set_aspect() affects
    // only later frames.
    frame.source = m_source;
    frame.destination = m_destination;
    frame.visible = m_visible;
    frame.aspectWidth = m_aspect_width;
    frame.aspectHeight = m_aspect_height;
    // fetch_add returns the old value, hence + 1: the first flip gets 1, which passes the test
    // against lastDelivered's initial 0.
    frame.sequence = shared().flips.fetch_add(1) + 1;
    // From here lock() will not draw into this buffer until the delivery, and any hold made from
    // it, has let go.
    shown->deliveries.fetch_add(1, std::memory_order_relaxed);
    frame.buffer = shown.get();
    delivery.m_buffer = shown;
    return OverlayStatus::Ok;
}

OverlayStatus OverlaySurface::update(const orvex::Rect& source, const orvex::Rect& destination, bool show) {
    if (is_lost()) return OverlayStatus::SurfaceLost;
    // Hiding accepts any rectangles and keeps the last placement, so frames flipped while hidden
    // still carry it with visible false.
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
    // A change of size in either direction, on either axis, needs the stretch capability; a pure
    // move does not.
    const bool scaled = destination.width() != source.width() || destination.height() != source.height();
    if (scaled && !(caps.flags & kOverlayCapStretch)) return OverlayStatus::NoStretchHardware;
    for (const std::int64_t factor :
         {stretch(destination.width(), source.width()), stretch(destination.height(), source.height())}) {
        // Width and height are tested separately, and both limits are inclusive. With maxStretch
        // 2000, 720 to 1440 gives 2000 and passes, while 720 to 1441 gives 2001 and fails.
        if (caps.minStretch != 0 && factor < caps.minStretch) return OverlayStatus::InvalidRect;
        if (caps.maxStretch != 0 && factor > caps.maxStretch) return OverlayStatus::InvalidRect;
    }
    if (((caps.flags & kOverlayCapAlignBoundarySrc) && !multiple_of(source.left, caps.srcBoundaryAlign)) ||
        ((caps.flags & kOverlayCapAlignSizeSrc) && !multiple_of(source.width(), caps.srcSizeAlign)) ||
        ((caps.flags & kOverlayCapAlignBoundaryDest) && !multiple_of(destination.left, caps.destBoundaryAlign)) ||
        ((caps.flags & kOverlayCapAlignSizeDest) && !multiple_of(destination.width(), caps.destSizeAlign))) {
        return OverlayStatus::InvalidRect;
    }
    // Stored only once every check has passed, so a refused placement leaves the previous one in
    // force. The sink sees the new one with the next flip.
    m_source = source;
    m_destination = destination;
    m_visible = true;
    return OverlayStatus::Ok;
}

}  // namespace platform
