#include <chrono>

#include "WaveOutQueue.h"

// The null device: plays nothing, in real time. While running with frames
// queued, the position follows the monotonic clock from an anchor (a frame
// and the time it was reached); it is re-anchored whenever playback starts
// again after a restart or after the queue ran dry.
namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class NullWaveDevice final : public WaveDevice, private WaveEngine {
public:
    NullWaveDevice(const WaveFormat& format, WaveDoneCallback on_done)
        : m_queue(format, std::move(on_done)) {
        m_queue.start(*this);
    }
    ~NullWaveDevice() override { m_queue.stop(); }

    WaveResult write(WaveBuffer& buffer) override { return m_queue.write(buffer); }
    WaveResult pause() override { return m_queue.pause(); }
    WaveResult restart() override { return m_queue.restart(); }
    WaveResult reset() override { return m_queue.reset(); }
    std::uint64_t position() override { return m_queue.position(); }
    const WaveFormat& format() const override { return m_queue.format(); }
    std::string_view backend() const override { return "null"; }

private:
    std::uint64_t played_now(std::uint64_t played) override {
        if (!m_queue.running_locked()) return played;
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_anchor_time);
        const std::uint64_t ns = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
        const std::uint64_t rate = m_queue.format().sample_rate;
        // Split so that hours of playback cannot overflow.
        return m_anchor_frame + ns / 1'000'000'000u * rate + ns % 1'000'000'000u * rate / 1'000'000'000u;
    }

    void on_write(std::uint64_t played, bool drained) override {
        if (drained) anchor(played);
    }
    WaveResult on_restart(std::uint64_t played) override {
        anchor(played);
        return WaveResult::Ok;
    }

    std::optional<std::chrono::nanoseconds> poll_after(std::uint64_t played, std::uint64_t next_end) override {
        const std::uint64_t rate = m_queue.format().sample_rate;
        const std::uint64_t frames = next_end > m_anchor_frame ? next_end - m_anchor_frame : 0;
        const std::uint64_t ns = frames / rate * 1'000'000'000u + (frames % rate * 1'000'000'000u + rate - 1) / rate;
        const auto due = m_anchor_time + std::chrono::nanoseconds(ns);
        (void)played;
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
        return std::max(wait, std::chrono::nanoseconds(std::chrono::microseconds(200)));
    }

    void anchor(std::uint64_t frame) {
        m_anchor_frame = frame;
        m_anchor_time = Clock::now();
    }

    WaveQueue m_queue;
    std::uint64_t m_anchor_frame = 0;
    Clock::time_point m_anchor_time = Clock::now();
};

}  // namespace

WaveOpen open_null_wave_device(const WaveFormat& format, WaveDoneCallback on_done) {
    if (!wave_format_supported(format)) return {nullptr, WaveResult::BadFormat, "format not supported"};
    return {std::make_unique<NullWaveDevice>(format, std::move(on_done)), WaveResult::Ok, {}};
}

}  // namespace platform
