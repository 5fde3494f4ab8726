#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Thread.h"
#include "WaveOutQueue.h"

// The ALSA device. A feeder thread copies queued frames into the PCM (in
// ALSA's channel order) while the device runs; the position is the frames
// handed to ALSA less those it still holds (snd_pcm_delay). Our buffers are
// handed back only once played, so pausing simply drops what ALSA holds and
// hands it again on restart. Lock order: the queue's lock, then m_pcm_mutex.
//
// Wake-ups: the feeder waits for room in poll() on the PCM's descriptors
// (ALSA wakes it once half its buffer is free) and on an event descriptor
// that a pause, reset or close writes, holding no lock meanwhile; the
// callback thread sleeps until the oldest buffer's last frame is due.
namespace platform {
namespace {

// ALSA's library prints its errors to standard error; a missing card is an
// ordinary case here, reported through the open result instead.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa_once() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
}

WaveResult result_of_open_error(int err) {
    if (err == -EBUSY || err == -EAGAIN) return WaveResult::InUse;
    // ENOENT (no such PCM or card), ENODEV, ENXIO, EINVAL (a malformed name),
    // or a configuration that cannot be built without a card.
    return WaveResult::NoDevice;
}

std::string describe(const char* what, const std::string& pcm, int err) {
    return std::string(what) + " \"" + pcm + "\": " + snd_strerror(err);
}

snd_pcm_format_t alsa_format(const WaveFormat& format) {
    return format.bits_per_sample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

constexpr unsigned kLatencyUs = 200'000;  // ALSA's own buffer
// The upper bound of the feeder's wait for room; ALSA's descriptors end it.
constexpr int kRoomWaitMs = 500;
// The callback thread's look at ALSA's position: ALSA's delay is an
// estimate, so never sooner than this, and never later than the other.
constexpr auto kMinPoll = std::chrono::milliseconds(2);
constexpr auto kMaxPoll = std::chrono::milliseconds(200);

// Opens and sets up `pcm` for `format`; on failure returns null with the
// result and the reason.
snd_pcm_t* open_pcm(const std::string& pcm, const WaveFormat& format, snd_pcm_uframes_t start_frames,
                    WaveResult* result, std::string* note) {
    silence_alsa_once();
    snd_pcm_t* handle = nullptr;
    int err = snd_pcm_open(&handle, pcm.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        *result = result_of_open_error(err);
        *note = describe("cannot open ALSA device", pcm, err);
        return nullptr;
    }
    err = snd_pcm_set_params(handle, alsa_format(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                             format.sample_rate, 1, kLatencyUs);
    if (err >= 0) {
        // Start as soon as one chunk is in, not when ALSA's buffer is full: a
        // short stream must play too.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        err = snd_pcm_sw_params_current(handle, sw);
        if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(handle, sw, start_frames);
        // The feeder wakes when half of ALSA's buffer is free, not every
        // period; a device that will not have it wakes it every period.
        snd_pcm_uframes_t buffer_frames = 0;
        snd_pcm_uframes_t period_frames = 0;
        if (err >= 0 && snd_pcm_get_params(handle, &buffer_frames, &period_frames) >= 0)
            snd_pcm_sw_params_set_avail_min(handle, sw, std::max(period_frames, buffer_frames / 2));
        if (err >= 0) err = snd_pcm_sw_params(handle, sw);
    }
    if (err < 0) {
        *result = err == -EINVAL ? WaveResult::BadFormat : WaveResult::DeviceError;
        *note = describe("ALSA device does not take the format", pcm, err);
        snd_pcm_close(handle);
        return nullptr;
    }
    *result = WaveResult::Ok;
    return handle;
}

class AlsaWaveDevice final : public WaveDevice, private WaveEngine {
public:
    AlsaWaveDevice(snd_pcm_t* pcm, const WaveFormat& format, WaveDoneCallback on_done)
        : m_pcm(pcm),
          m_queue(format, std::move(on_done)),
          m_chunk_frames(std::max(format.sample_rate / 100u, 64u)),
          m_wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        m_queue.start(*this);
        m_feeder = std::thread([this] { feed(); });
    }
    ~AlsaWaveDevice() override {
        m_queue.stop();
        {
            std::lock_guard lock(m_queue.mutex());
            m_quit = true;
            m_feed.notify_all();
        }
        wake_feeder();
        m_feeder.join();
        snd_pcm_close(m_pcm);
        if (m_wake_fd >= 0) ::close(m_wake_fd);
    }

    WaveResult write(WaveBuffer& buffer) override {
        if (m_failed) return WaveResult::DeviceError;
        return m_queue.write(buffer);
    }
    WaveResult pause() override { return m_queue.pause(); }
    WaveResult restart() override { return m_failed ? WaveResult::DeviceError : m_queue.restart(); }
    WaveResult reset() override { return m_queue.reset(); }
    std::uint64_t position() override { return m_queue.position(); }
    const WaveFormat& format() const override { return m_queue.format(); }
    std::string_view backend() const override { return "alsa"; }

private:
    std::uint64_t played_now(std::uint64_t played) override {
        if (!m_queue.running_locked()) return played;
        std::lock_guard pcm_lock(m_pcm_mutex);
        snd_pcm_sframes_t delay = 0;
        // An underrun (or a stream not started) has no delay to tell: all
        // handed frames have gone out.
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0) delay = 0;
        const std::uint64_t held = std::min<std::uint64_t>(static_cast<std::uint64_t>(delay), m_handed);
        return m_handed - held;
    }

    void on_write(std::uint64_t, bool) override { m_feed.notify_all(); }

    WaveResult on_restart(std::uint64_t played) override {
        m_handed = played;
        m_feed.notify_all();
        return WaveResult::Ok;
    }

    WaveResult on_pause(std::uint64_t played) override { return drop(played); }
    WaveResult on_reset() override { return drop(0); }

    std::optional<std::chrono::nanoseconds> poll_after(std::uint64_t played, std::uint64_t next_end) override {
        // The oldest buffer cannot have played before its frames have.
        const std::uint64_t rate = m_queue.format().sample_rate;
        const std::uint64_t frames = next_end > played ? next_end - played : 0;
        const auto due = std::chrono::nanoseconds(frames * 1'000'000'000ull / rate);
        return std::clamp<std::chrono::nanoseconds>(due, kMinPoll, kMaxPoll);
    }

    // Throws away what ALSA holds; the feeder starts again at `from`.
    WaveResult drop(std::uint64_t from) {
        std::lock_guard pcm_lock(m_pcm_mutex);
        ++m_generation;
        m_handed = from;
        int err = snd_pcm_drop(m_pcm);
        if (err >= 0) err = snd_pcm_prepare(m_pcm);
        // A feeder waiting for room in what was dropped looks again.
        wake_feeder();
        if (err < 0) {
            m_failed = true;
            return WaveResult::DeviceError;
        }
        return WaveResult::Ok;
    }

    void wake_feeder() {
        if (m_wake_fd < 0) return;
        const std::uint64_t one = 1;
        // Fails only when the count is full, and then the feeder wakes anyway.
        [[maybe_unused]] const ssize_t n = ::write(m_wake_fd, &one, sizeof one);
    }

    // Waits, holding no lock, until ALSA has room (its descriptors), a
    // pause, reset or close wakes it, or kRoomWaitMs pass.
    void wait_for_room(std::vector<pollfd>& fds) {
        int count = 0;
        {
            std::lock_guard pcm_lock(m_pcm_mutex);
            count = snd_pcm_poll_descriptors_count(m_pcm);
            if (count > 0) {
                fds.resize(static_cast<std::size_t>(count) + 1);
                count = snd_pcm_poll_descriptors(m_pcm, fds.data(), static_cast<unsigned>(count));
            }
        }
        if (count < 0) count = 0;
        fds.resize(static_cast<std::size_t>(count) + 1);
        fds[static_cast<std::size_t>(count)] = {m_wake_fd, POLLIN, 0};
        if (::poll(fds.data(), fds.size(), kRoomWaitMs) <= 0) return;
        if (fds[static_cast<std::size_t>(count)].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake_fd, &drained, sizeof drained);
        }
        // Some plugins' descriptors stay ready until ALSA has looked at them.
        if (count > 0) {
            std::lock_guard pcm_lock(m_pcm_mutex);
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), static_cast<unsigned>(count), &revents);
        }
    }

    // Feeder thread: while running, copies the next chunk after m_handed and
    // writes it; a pause or reset in between (a new generation) discards it.
    void feed() {
        set_this_thread_name("wave-alsa-feed");
        const WaveFormat& format = m_queue.format();
        const std::size_t align = format.block_align();
        std::vector<std::byte> chunk(m_chunk_frames * align);
        std::vector<std::byte> ordered(chunk.size());
        const bool reorder = alsa_channel_source(format.channels) != nullptr;
        std::vector<pollfd> fds;
        std::unique_lock lock(m_queue.mutex());
        while (!m_quit) {
            if (m_failed || !m_queue.running_locked() || m_handed >= m_queue.written_locked()) {
                m_feed.wait(lock);
                continue;
            }
            const std::uint64_t from = m_handed;
            const unsigned generation = m_generation;
            const std::size_t frames = m_queue.copy_locked(from, chunk.data(), m_chunk_frames);
            lock.unlock();
            const std::byte* data = chunk.data();
            if (reorder) {
                reorder_for_alsa(chunk.data(), ordered.data(), frames, format.channels, format.bits_per_sample / 8);
                data = ordered.data();
            }
            const snd_pcm_sframes_t written = write_pcm(data, frames);
            if (written == 0) wait_for_room(fds);
            lock.lock();
            if (written < 0) {
                m_failed = true;
            } else if (generation == m_generation) {
                m_handed = from + static_cast<std::uint64_t>(written);
            }
        }
    }

    // Writes what ALSA has room for without waiting; returns the frames
    // taken (0: no room) or a negative error that cannot be mended.
    snd_pcm_sframes_t write_pcm(const std::byte* data, std::size_t frames) {
        std::lock_guard pcm_lock(m_pcm_mutex);
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
        if (n == -EAGAIN) return 0;
        if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
            // Underrun or suspend: make the stream ready and write again later.
            n = snd_pcm_recover(m_pcm, static_cast<int>(n), 1);
            return n < 0 ? n : 0;
        }
        return n;
    }

    snd_pcm_t* const m_pcm;
    std::mutex m_pcm_mutex;  // every snd_pcm_* call on m_pcm
    WaveQueue m_queue;
    const std::size_t m_chunk_frames;  // 10 ms
    const int m_wake_fd;               // the feeder's wake-up (an eventfd)
    std::condition_variable m_feed;    // with the queue's lock
    // Guarded by the queue's lock (drop() also holds it, through the queue).
    std::uint64_t m_handed = 0;  // frame number after the last one given to ALSA
    unsigned m_generation = 0;
    std::atomic<bool> m_failed{false};  // the PCM broke; read without the lock
    bool m_quit = false;
    std::thread m_feeder;
};

}  // namespace

const std::uint8_t* alsa_channel_source(unsigned channels) {
    static constexpr std::uint8_t k5[] = {0, 1, 3, 4, 2};
    static constexpr std::uint8_t k6[] = {0, 1, 4, 5, 2, 3};
    static constexpr std::uint8_t k7[] = {0, 1, 4, 5, 2, 3, 6};
    static constexpr std::uint8_t k8[] = {0, 1, 4, 5, 2, 3, 6, 7};
    switch (channels) {
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    case 8: return k8;
    default: return nullptr;
    }
}

void reorder_for_alsa(const std::byte* in, std::byte* out, std::size_t frames, unsigned channels,
                      unsigned bytes_per_sample) {
    const std::uint8_t* source = alsa_channel_source(channels);
    const std::size_t frame_bytes = std::size_t{channels} * bytes_per_sample;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::byte* src = in + f * frame_bytes;
        std::byte* dst = out + f * frame_bytes;
        for (unsigned c = 0; c < channels; ++c) {
            const unsigned from = source != nullptr ? source[c] : c;
            std::memcpy(dst + c * bytes_per_sample, src + from * bytes_per_sample, bytes_per_sample);
        }
    }
}

WaveOpen open_alsa_wave_device(const std::string& pcm, const WaveFormat& format, WaveDoneCallback on_done) {
    if (!wave_format_supported(format)) return {nullptr, WaveResult::BadFormat, "format not supported"};
    WaveOpen open;
    snd_pcm_t* handle = open_pcm(pcm, format, std::max(format.sample_rate / 100u, 64u), &open.result, &open.note);
    if (handle == nullptr) return open;
    open.device = std::make_unique<AlsaWaveDevice>(handle, format, std::move(on_done));
    return open;
}

WaveResult query_alsa_format(const std::string& pcm, const WaveFormat& format, std::string* note) {
    if (!wave_format_supported(format)) return WaveResult::BadFormat;
    std::string reason;
    WaveResult result = WaveResult::Ok;
    snd_pcm_t* handle = open_pcm(pcm, format, 1, &result, &reason);
    if (handle != nullptr) snd_pcm_close(handle);
    if (note != nullptr) *note = reason;
    return result;
}

int alsa_card_count() {
    silence_alsa_once();
    int count = 0;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) ++count;
    return count;
}

}  // namespace platform
