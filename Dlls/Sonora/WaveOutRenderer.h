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
// thread reports the clock and the end of playback; the device's callback
// thread counts completed buffers and wakes the waiters. Every member takes
// the output lock; callers may hold a lock of their own (the host's control
// lock), never the other way round. The splitter's callbacks (OnClock,
// OnEvent) are called by the output thread with no lock held.
//
// The output lock is held across calls into the wave device. A device's
// reset (and its close) returns only once the device's callback thread has
// handed back every queued buffer: the buffers belong to this object and
// must not be refilled or freed while the device still holds them. That
// wait is short and bounded, because the callback takes no lock.
//
// Wake-ups: wake_key() is signalled (platform/Signal.h) after every buffer
// the device hands back and after every start, pause, reset and open, and
// wake_count() counts those signals, so a thread waiting for room or for a
// play-out wakes once per completed buffer and never polls.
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

    // Queues PCM (whole frames) without waiting: NoBuffer when the output is
    // not started or every buffer is queued; `taken` receives the bytes
    // queued, also then. Room comes with the next completed buffer (a
    // signal on wake_key()).
    OutputStatus write(const std::uint8_t* pcm, std::size_t bytes, std::size_t* taken);
    OutputStatus start();
    OutputStatus pause();
    OutputStatus reset();
    // Plays everything queued, the last partly filled buffer too, waits until
    // it has been played and reported (bounded by the queued length; time
    // spent paused does not count), then resets the device for what follows;
    // the clock carries on across it. Sets `done` at the end. Returns early
    // when a reset or a reopen stops the output meanwhile.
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

    const void* wake_key() const { return &m_wakes; }
    std::uint32_t wake_count() const { return m_wakes.load(); }
    bool has_free_buffer() const { return m_free_buffers.load() > 0; }

private:
    struct Buffer {
        std::vector<std::uint8_t> data;
        std::size_t fill = 0;
        platform::WaveBuffer header;
    };
    enum RunState : int { kStopped = 0, kRunning = 1, kPaused = 2 };

    void close_locked();
    void on_buffer_done();
    void output_thread(std::stop_token stop);
    bool take_free_buffer();
    void give_back_buffer();
    void wake_waiters();
    void send_current_locked();
    void restart_if_ready_locked(std::uint32_t min_outstanding);
    void clear_buffers_locked();
    void reset_counters_locked();
    bool all_played() const;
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
    std::atomic<std::uint32_t> m_clock_interval{6};  // read by the device callback
    int m_current = 0;
    bool m_need_free = true;
    bool m_started = false;
    bool m_playing_out = false;  // a play-out waits: a start restarts the device for a single buffer too
    std::atomic<int> m_run_state{kStopped};  // written under the lock, read by play_out's wait

    std::atomic<int> m_free_buffers{kBufferCount};  // buffers not held by the device
    std::atomic<std::uint32_t> m_wakes{0};           // the wake-up key and its count
    // Bumped by reset, open and the end of a play-out: the counters below
    // started again, so a wait on the old ones is over.
    std::atomic<std::uint32_t> m_generation{0};
    platform::Event m_completion{platform::EventReset::Auto};  // to the output thread: a report is due
    std::atomic<std::uint32_t> m_written{0};    // buffers sent since the counter reset
    std::atomic<std::uint32_t> m_completed{0};  // of those, handed back
    // The generation and buffer count of the last end of playback the output
    // thread reported (OnEvent 2), stored once its callbacks have returned.
    std::atomic<std::uint64_t> m_all_played_reported{~std::uint64_t{0}};
    std::uint32_t m_last_clock_report = 0;
    std::uint64_t m_frames_written = 0;
    std::uint64_t m_mark = 0;
    std::uint64_t m_mark_position = 0;
    bool m_mark_reached = true;
    std::uint32_t m_saved_base = 0;
    std::uint64_t m_carried_ms = 0;  // played before a play-out that the clock carries on from
    std::uint64_t m_last_position = 0;
    bool m_report_base_on_start = false;
    bool m_base_report_due = false;  // the output thread reports the base it was given at the restart
    std::uint32_t m_base_report_ms = 0;

    std::atomic<bool> m_quit{false};
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace sonora
