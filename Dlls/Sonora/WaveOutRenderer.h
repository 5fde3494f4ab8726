#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioInterface.h"
#include "Event.h"
#include "Semaphore.h"
#include "Thread.h"
#include "WaveOut.h"

namespace sonora {

// Results of the output.
enum class OutputStatus : int {
    Ok = 0,
    NoDevice = 1,
    InUse = 3,
    NoBuffer = 6,  // not started, or no free buffer within a buffer's time
    Failed = 7,    // not open, or the device failed
};

struct OutputFormat {
    int frames_per_buffer = 384;
    int sample_rate = 48000;
    int bits = 16;
    int channels = 2;
};

// Plays the host's 16-bit PCM through the platform wave device with a ring
// of 32 buffers and derives the audio clock from the device's played
// position. The clock (OnClock) is the base time stamp plus the time played
// since the base was taken; it is reported every N completed buffers (N
// buffers make about half a second).
//
// Threads: write and play_out come from the host's decode thread; start,
// pause, reset from the splitter's threads through the host; the output
// thread reports the clock; the device's callback thread counts completed
// buffers. Every member takes the output lock; the host lock may be held
// when calling in, never the other way round.
class WaveOutRenderer {
public:
    static constexpr int kBufferCount = 32;

    // Whether the default device plays this PCM format.
    static bool probe(int channels, int bits, int rate);

    // `record` may be null (then no clock or events are reported and no
    // output thread runs). The device is not open until open().
    explicit WaveOutRenderer(AudioInterface* record, std::string device_name = {});
    ~WaveOutRenderer();
    WaveOutRenderer(const WaveOutRenderer&) = delete;
    WaveOutRenderer& operator=(const WaveOutRenderer&) = delete;

    // Opens (or reopens, closing the old device first) the device paused for
    // the format. The started flag stays as it was.
    OutputStatus open(const OutputFormat& format);
    bool is_open() const;
    OutputStatus status() const;

    // Queues PCM (whole frames). `taken` receives the bytes queued, also when
    // the result is NoBuffer after part of the data went in.
    OutputStatus write(const std::uint8_t* pcm, std::size_t bytes, std::size_t* taken);
    OutputStatus start();
    OutputStatus pause();
    OutputStatus reset();
    // Plays everything queued, the last partly filled buffer too, waits until
    // it has been played (bounded by the queued length), then resets the
    // device for what follows; the clock carries on across it. Sets `done`
    // at the end. Returns early when a reset stops the output meanwhile.
    void play_out(platform::Event& done);
    // Marks the current end of the written data as the point where the clock
    // changes over to the record's new LastPtsMs. Ok, or Failed while the
    // previous mark has not been played yet.
    OutputStatus clock_mark_check();
    // Milliseconds played since the mark (or since start).
    std::uint64_t position_ms();
    // Written buffers not yet played.
    int buffers_pending() const;
    int channels() const;
    int sample_rate() const;

private:
    struct Buffer {
        std::vector<std::uint8_t> data;
        std::size_t fill = 0;
        platform::WaveBuffer header;
    };

    void close_locked();
    void on_buffer_done();
    void output_thread(std::stop_token stop);
    void send_current_locked();
    void restart_if_ready_locked(std::uint32_t min_outstanding);
    void clear_buffers_locked();
    void reset_counters_locked();
    std::uint64_t position_ms_locked();
    std::uint32_t clock_base_locked() const;
    OutputStatus device_status(platform::WaveResult r) const;

    AudioInterface* const m_record;
    const std::string m_device_name;

    mutable std::mutex m_lock;
    std::unique_ptr<platform::WaveDevice> m_device;
    platform::WaveFormat m_format;
    OutputStatus m_status = OutputStatus::Failed;
    std::vector<Buffer> m_buffers;
    std::size_t m_bytes_per_buffer = 0;
    std::uint32_t m_ms_per_buffer = 96;
    std::uint32_t m_clock_interval = 6;
    int m_current = 0;
    bool m_need_free = true;
    bool m_started = false;
    int m_run_state = 0;  // 0 stopped, 1 running, 2 paused

    platform::Semaphore m_free{kBufferCount, kBufferCount};
    platform::Event m_completion{platform::EventReset::Auto};
    std::atomic<std::uint32_t> m_written{0};    // buffers sent since the counter reset
    std::atomic<std::uint32_t> m_completed{0};  // of those, handed back
    std::uint32_t m_last_clock_report = 0;
    std::uint32_t m_play_outs = 0;
    std::uint64_t m_frames_written = 0;
    std::uint64_t m_mark = 0;
    std::uint64_t m_mark_position = 0;
    bool m_mark_reached = true;
    std::uint32_t m_saved_base = 0;
    std::uint64_t m_carried_ms = 0;  // played before a play-out that the clock carries on from
    std::uint64_t m_last_position = 0;
    bool m_report_base_on_start = false;
    platform::Event* m_notify_all_played = nullptr;

    std::atomic<bool> m_quit{false};
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace sonora
