#include <mutex>

#include "WaveOutQueue.h"

// The capture device of tests: its clock moves only when advance() drives it,
// and what it plays is kept. There is one: a second open while it is open
// answers InUse, as a real device held by another client would.
namespace platform {
namespace {

// Whether the one capture device is open, and which object it is once built.
std::mutex g_registry_mutex;
bool g_claimed = false;
WaveCaptureDevice* g_open_device = nullptr;

void release_capture_device() {
    std::lock_guard lock(g_registry_mutex);
    g_claimed = false;
    g_open_device = nullptr;
}

class CaptureWaveDevice final : public WaveCaptureDevice, private WaveEngine {
public:
    CaptureWaveDevice(const WaveFormat& format, WaveDoneCallback on_done)
        : m_queue(format, std::move(on_done)) {
        m_queue.start(*this);
    }
    ~CaptureWaveDevice() override {
        m_queue.stop();
        release_capture_device();
    }

    WaveResult write(WaveBuffer& buffer) override { return m_queue.write(buffer); }
    WaveResult pause() override { return m_queue.pause(); }
    WaveResult restart() override { return m_queue.restart(); }
    WaveResult reset() override { return m_queue.reset(); }
    std::uint64_t position() override { return m_queue.position(); }
    const WaveFormat& format() const override { return m_queue.format(); }
    std::string_view backend() const override { return "capture"; }

    std::uint64_t advance(std::uint64_t frames) override {
        std::lock_guard lock(m_queue.mutex());
        if (!m_queue.running_locked()) return 0;
        const std::uint64_t played = m_queue.played_locked();
        const std::uint64_t count = std::min(frames, m_queue.written_locked() - played);
        if (m_keep && count != 0) {
            const std::size_t align = m_queue.format().block_align();
            const std::size_t at = m_captured.size();
            m_captured.resize(at + count * align);
            m_queue.copy_locked(played, m_captured.data() + at, count);
        }
        m_queue.advance_to_locked(played + count);
        return count;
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
    std::lock_guard lock(g_registry_mutex);
    g_open_device = device.get();
    return {std::move(device), WaveResult::Ok, {}};
}

WaveCaptureDevice* current_capture_device() {
    std::lock_guard lock(g_registry_mutex);
    return g_open_device;
}

}  // namespace platform
