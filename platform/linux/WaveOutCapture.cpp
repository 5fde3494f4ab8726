#include <atomic>
#include <mutex>

#include "Signal.h"
#include "WaveOutQueue.h"

// The capture device of tests: its clock moves only when advance() drives it,
// and what it plays is kept. There is one: a second open while it is open
// answers InUse, as a real device held by another client would.
namespace platform {
namespace {

class CaptureWaveDevice;

// Whether the one capture device is open, and which object it is once built.
// The lock also keeps the device alive while drive_capture_device plays it:
// the device leaves the registry (under the lock) before it is destroyed.
// Lock order: the registry's lock, then the device queue's.
std::mutex g_registry_mutex;
bool g_claimed = false;
CaptureWaveDevice* g_open_device = nullptr;
std::uint64_t g_opens = 0;  // numbers the devices for CaptureDrive::device

std::atomic<std::uint64_t> g_changes{0};

void note_change() {
    g_changes.fetch_add(1);
    signal(&g_changes);
}

class CaptureWaveDevice final : public WaveCaptureDevice, private WaveEngine {
public:
    CaptureWaveDevice(const WaveFormat& format, WaveDoneCallback on_done)
        : m_queue(format, std::move(on_done)) {
        m_queue.start(*this);
    }
    ~CaptureWaveDevice() override {
        m_queue.stop();
        {
            std::lock_guard lock(g_registry_mutex);
            g_claimed = false;
            g_open_device = nullptr;
        }
        note_change();
    }

    WaveResult write(WaveBuffer& buffer) override { return changed(m_queue.write(buffer)); }
    WaveResult pause() override { return changed(m_queue.pause()); }
    WaveResult restart() override { return changed(m_queue.restart()); }
    WaveResult reset() override { return changed(m_queue.reset()); }
    std::uint64_t position() override { return m_queue.position(); }
    const WaveFormat& format() const override { return m_queue.format(); }
    std::string_view backend() const override { return "capture"; }

    std::uint64_t advance(std::uint64_t frames) override {
        std::lock_guard lock(m_queue.mutex());
        return advance_locked(frames, m_keep ? &m_captured : nullptr);
    }
    // Plays like advance(), the bytes going to `sink`.
    void advance_into(std::uint64_t frames, std::vector<std::byte>& sink, CaptureDrive& drive) {
        std::lock_guard lock(m_queue.mutex());
        drive.played = advance_locked(frames, &sink);
        drive.queued = m_queue.written_locked() - m_queue.played_locked();
        drive.running = m_queue.running_locked();
    }

    std::vector<std::byte> captured() const override {
        std::lock_guard lock(m_queue.mutex());
        return m_captured;
    }
    void keep_captured(bool keep) override {
        std::lock_guard lock(m_queue.mutex());
        m_keep = keep;
    }
    void wait_callbacks() override { m_queue.wait_callbacks(); }

private:
    static WaveResult changed(WaveResult result) {
        note_change();
        return result;
    }

    std::uint64_t advance_locked(std::uint64_t frames, std::vector<std::byte>* out) {
        if (!m_queue.running_locked()) return 0;
        const std::uint64_t played = m_queue.played_locked();
        const std::uint64_t count = std::min(frames, m_queue.written_locked() - played);
        if (out && count != 0) {
            const std::size_t align = m_queue.format().block_align();
            const std::size_t at = out->size();
            out->resize(at + count * align);
            m_queue.copy_locked(played, out->data() + at, count);
        }
        m_queue.advance_to_locked(played + count);
        return count;
    }

    std::uint64_t played_now(std::uint64_t played) override { return played; }
    std::optional<std::chrono::nanoseconds> poll_after(std::uint64_t, std::uint64_t) override {
        return std::nullopt;
    }

    mutable WaveQueue m_queue;
    std::vector<std::byte> m_captured;
    bool m_keep = true;
};

}  // namespace

WaveOpen open_capture_wave_device(const WaveFormat& format, WaveDoneCallback on_done) {
    if (!wave_format_supported(format)) return {nullptr, WaveResult::BadFormat, "format not supported"};
    {
        // Claimed before it is built, so that two opens cannot both win.
        std::lock_guard lock(g_registry_mutex);
        if (g_claimed) return {nullptr, WaveResult::InUse, "the capture device is already open"};
        g_claimed = true;
    }
    auto device = std::make_unique<CaptureWaveDevice>(format, std::move(on_done));
    {
        std::lock_guard lock(g_registry_mutex);
        g_open_device = device.get();
        ++g_opens;
    }
    note_change();
    return {std::move(device), WaveResult::Ok, {}};
}

WaveCaptureDevice* current_capture_device() {
    std::lock_guard lock(g_registry_mutex);
    return g_open_device;
}

CaptureDrive drive_capture_device(std::uint64_t frames, std::vector<std::byte>& sink) {
    std::lock_guard lock(g_registry_mutex);
    CaptureDrive drive;
    if (!g_open_device) return drive;
    drive.open = true;
    drive.device = g_opens;
    drive.format = g_open_device->format();
    g_open_device->advance_into(frames, sink, drive);
    return drive;
}

std::uint64_t capture_device_changes() { return g_changes.load(); }

const void* capture_device_key() { return &g_changes; }

}  // namespace platform
