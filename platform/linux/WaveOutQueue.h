#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "WaveOut.h"

// What the wave backends share: the queue of written buffers, the played
// position, pause/restart/reset and the callback thread. A backend supplies
// a WaveEngine that says how far playback has got; the queue clamps and
// keeps it monotonic, hands finished buffers to the callback thread, and
// keeps frame numbers: frame 0 is the first frame written after open or reset.
namespace platform {

// Backend hooks. Every one is called with the queue's lock held; `played` is
// the queue's settled position at the time of the call.
class WaveEngine {
public:
    virtual ~WaveEngine() = default;
    // Frames played by now, as the backend sees it (the queue clamps it to
    // [played, frames written]). Called often: keep it cheap.
    virtual std::uint64_t played_now(std::uint64_t played) = 0;
    // A buffer is about to be queued; `drained` when every frame written so
    // far has been played (playback idles until this one).
    virtual void on_write(std::uint64_t played, bool drained) { (void)played; (void)drained; }
    virtual WaveResult on_restart(std::uint64_t played) { (void)played; return WaveResult::Ok; }
    virtual WaveResult on_pause(std::uint64_t played) { (void)played; return WaveResult::Ok; }
    // Drop whatever the device holds; frame numbering restarts at 0.
    virtual WaveResult on_reset() { return WaveResult::Ok; }
    // While running with frames queued: how long the callback thread may
    // sleep before looking again, given the end frame of the oldest queued
    // buffer. nullopt: until the queue is woken (wake_locked).
    virtual std::optional<std::chrono::nanoseconds> poll_after(std::uint64_t played,
                                                               std::uint64_t next_end) = 0;
};

class WaveQueue {
public:
    WaveQueue(const WaveFormat& format, WaveDoneCallback on_done);
    ~WaveQueue();
    WaveQueue(const WaveQueue&) = delete;
    WaveQueue& operator=(const WaveQueue&) = delete;

    // Starts the callback thread; the engine must be fully built.
    void start(WaveEngine& engine);
    // Resets (handing back every buffer) and joins the callback thread. The
    // backend calls it first in its destructor, before its engine goes away.
    void stop();

    WaveResult write(WaveBuffer& buffer);
    WaveResult pause();
    WaveResult restart();
    WaveResult reset();
    std::uint64_t position();
    void wait_callbacks();
    const WaveFormat& format() const { return m_format; }

    // For engines and backends.
    std::mutex& mutex() { return m_mutex; }
    bool running_locked() const { return m_running; }
    std::uint64_t played_locked() const { return m_played; }
    std::uint64_t written_locked() const { return m_written; }
    // Copies up to max_frames queued frames starting at frame `from` (which
    // must not be before the oldest queued buffer); returns the frames copied.
    std::size_t copy_locked(std::uint64_t from, std::byte* out, std::size_t max_frames) const;
    // Moves the position forward to `frames` (clamped), as a driven clock.
    void advance_to_locked(std::uint64_t frames);
    void wake_locked() { m_wake.notify_all(); }

private:
    struct Entry {
        WaveBuffer* buffer;
        std::uint64_t begin;  // frame numbers, end exclusive
        std::uint64_t end;
    };

    void settle_locked();
    void finish_played_locked();
    void callback_thread();
    bool idle_locked() const { return m_done.empty() && !m_delivering; }

    const WaveFormat m_format;
    const WaveDoneCallback m_on_done;
    WaveEngine* m_engine = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // to the callback thread
    std::condition_variable m_idle;  // from it: everything due delivered
    std::deque<Entry> m_queue;
    std::unordered_set<const WaveBuffer*> m_owned;  // written, callback not yet begun
    std::vector<std::pair<WaveBuffer*, WaveDone>> m_done;
    std::uint64_t m_played = 0;
    std::uint64_t m_written = 0;
    bool m_running = false;
    bool m_delivering = false;
    bool m_quit = false;
    std::thread m_thread;
    std::thread::id m_thread_id;
};

// Checks a format every backend can take: 8000..192000 Hz, 1..8 channels,
// 8 or 16 bits.
bool wave_format_supported(const WaveFormat& format);

// Backends, one file each.
WaveOpen open_null_wave_device(const WaveFormat& format, WaveDoneCallback on_done);
WaveOpen open_capture_wave_device(const WaveFormat& format, WaveDoneCallback on_done);
WaveOpen open_record_wave_device(const std::string& path, const WaveFormat& format, WaveDoneCallback on_done);
WaveOpen open_alsa_wave_device(const std::string& pcm, const WaveFormat& format,
                               WaveDoneCallback on_done);
WaveResult query_alsa_format(const std::string& pcm, const WaveFormat& format,
                             std::string* note = nullptr);
int alsa_card_count();

// ALSA orders 5 to 8 channels FL FR RL RR FC LFE SL SR (surround50 to 71);
// WAVE data comes FL FR FC LFE BL BR SL SR (5 channels: FL FR FC BL BR).
// The table gives, for each ALSA channel, the WAVE channel it takes; null
// when the orders agree (1 to 4 channels).
const std::uint8_t* alsa_channel_source(unsigned channels);
// Reorders `frames` interleaved frames from WAVE to ALSA order.
void reorder_for_alsa(const std::byte* in, std::byte* out, std::size_t frames,
                      unsigned channels, unsigned bytes_per_sample);

}  // namespace platform
