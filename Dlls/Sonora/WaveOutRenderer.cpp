#include "WaveOutRenderer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "Signal.h"

namespace sonora {
namespace {
// A play-out held by a pause waits for the start (or a reset) that signals
// it; this bound only keeps a lost signal from stopping it for good.
constexpr std::uint32_t kPausedPlayOutWaitMs = 5000;
// The least time a playing device may hand no buffer back during a
// play-out before it counts as stopped: longer than a busy machine keeps
// the device's thread from running.
constexpr std::uint32_t kStalledDeviceMs = 2000;

// An end of playback as the output thread reports it: whose counters, and
// how many buffers had been written.
std::uint64_t played_stamp(std::uint32_t generation, std::uint32_t written) {
    return std::uint64_t{generation} << 32 | written;
}
}  // namespace

bool WaveOutRenderer::probe(int channels, int bits, int rate) {
    platform::WaveFormat format;
    format.sample_rate = static_cast<std::uint32_t>(rate);
    format.channels = static_cast<std::uint16_t>(channels);
    format.bits_per_sample = static_cast<std::uint16_t>(bits);
    return platform::wave_device_count() > 0 && platform::query_wave_format("", format) == platform::WaveResult::Ok;
}

WaveOutRenderer::WaveOutRenderer(AudioInterface* record, std::string device_name)
    : m_record(record), m_device_name(std::move(device_name)) {
    if (m_record != nullptr) {
        m_thread = std::make_unique<platform::Thread>(
            "sonora-output", [this](std::stop_token stop) { output_thread(stop); });
        m_thread->set_priority(platform::ThreadPriority::Highest);
    }
}

WaveOutRenderer::~WaveOutRenderer() {
    m_quit = true;
    m_completion.set();
    if (m_thread) m_thread->join();
    std::lock_guard lock(m_lock);
    close_locked();
}

OutputStatus WaveOutRenderer::device_status(platform::WaveResult r) const {
    switch (r) {
    case platform::WaveResult::Ok: return OutputStatus::Ok;
    case platform::WaveResult::NoDevice: return OutputStatus::NoDevice;
    case platform::WaveResult::InUse: return OutputStatus::InUse;
    default: return OutputStatus::Failed;
    }
}

void WaveOutRenderer::close_locked() {
    // Destroying the device hands back every queued buffer first.
    m_device.reset();
    m_buffers.clear();
}

OutputStatus WaveOutRenderer::open(const OutputFormat& format) {
    std::lock_guard lock(m_lock);
    close_locked();
    m_format.sample_rate = static_cast<std::uint32_t>(format.sample_rate);
    m_format.channels = static_cast<std::uint16_t>(format.channels);
    m_format.bits_per_sample = static_cast<std::uint16_t>(format.bits);
    const std::size_t align = m_format.block_align();
    if (align == 0 || format.frames_per_buffer <= 0 || format.sample_rate <= 0) {
        m_status = OutputStatus::Failed;
        return m_status;
    }
    m_bytes_per_buffer = align * static_cast<std::size_t>(format.frames_per_buffer) * 12;
    m_ms_per_buffer = static_cast<std::uint32_t>(m_bytes_per_buffer / align * 1000 / m_format.sample_rate);
    if (m_ms_per_buffer == 0) m_ms_per_buffer = 1;
    m_clock_interval = std::min<std::uint32_t>(32, (m_ms_per_buffer + 499) / m_ms_per_buffer);
    ++m_generation;

    platform::WaveOpen opened = platform::open_wave_device(
        m_device_name, m_format, [this](platform::WaveBuffer&, platform::WaveDone) { on_buffer_done(); });
    if (opened.result != platform::WaveResult::Ok) {
        m_status = device_status(opened.result);
        if (m_status == OutputStatus::Ok) m_status = OutputStatus::Failed;
        return m_status;
    }
    m_buffers.resize(kBufferCount);
    for (Buffer& b : m_buffers) b.data.assign(m_bytes_per_buffer, 0);
    m_device = std::move(opened.device);
    clear_buffers_locked();
    reset_counters_locked();
    m_run_state = kStopped;
    m_status = OutputStatus::Ok;
    wake_waiters();
    return m_status;
}

bool WaveOutRenderer::is_open() const {
    std::lock_guard lock(m_lock);
    return m_device != nullptr;
}

OutputStatus WaveOutRenderer::status() const {
    std::lock_guard lock(m_lock);
    return m_status;
}

int WaveOutRenderer::channels() const {
    std::lock_guard lock(m_lock);
    return m_format.channels;
}

int WaveOutRenderer::sample_rate() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_format.sample_rate);
}

int WaveOutRenderer::buffers_pending() const {
    const std::uint32_t written = m_written.load();
    const std::uint32_t completed = m_completed.load();
    return written > completed ? static_cast<int>(written - completed) : 0;
}

void WaveOutRenderer::wake_waiters() {
    m_wakes.fetch_add(1);
    platform::signal(&m_wakes);
}

bool WaveOutRenderer::take_free_buffer() {
    int free = m_free_buffers.load();
    while (free > 0 && !m_free_buffers.compare_exchange_weak(free, free - 1)) {
    }
    return free > 0;
}

void WaveOutRenderer::give_back_buffer() {
    // A reset hands back buffers that the buffer clear counts again: never
    // more than the ring holds.
    int free = m_free_buffers.load();
    while (free < kBufferCount && !m_free_buffers.compare_exchange_weak(free, free + 1)) {
    }
}

void WaveOutRenderer::on_buffer_done() {
    // The device's callback thread: no lock; counts, frees the buffer and
    // wakes whoever waits for room or for the end of a play-out.
    const std::uint32_t written = m_written.load();
    const std::uint32_t completed = written != 0 ? m_completed.fetch_add(1) + 1 : m_completed.load();
    give_back_buffer();
    wake_waiters();
    // The output thread runs only when it has something to report: every
    // N buffers the clock, and the end of what was written.
    if (written != 0 && (completed % m_clock_interval.load() == 0 || completed >= written)) m_completion.set();
}

bool WaveOutRenderer::all_played() const {
    const std::uint32_t written = m_written.load();
    return written != 0 && m_completed.load() >= written;
}

void WaveOutRenderer::send_current_locked() {
    Buffer& b = m_buffers[static_cast<std::size_t>(m_current)];
    if (b.fill == 0) return;
    b.header.data = b.data.data();
    b.header.bytes = b.fill;
    b.fill = 0;
    if (m_device->write(b.header) != platform::WaveResult::Ok) {
        m_status = OutputStatus::Failed;
        give_back_buffer();
    } else {
        m_written.fetch_add(1);
    }
    m_current = (m_current + 1) % kBufferCount;
    m_need_free = true;
}

OutputStatus WaveOutRenderer::write(const std::uint8_t* pcm, std::size_t bytes, std::size_t* taken) {
    std::lock_guard lock(m_lock);
    std::size_t done = 0;
    OutputStatus result = OutputStatus::Ok;
    if (!m_device) {
        result = OutputStatus::Failed;
    } else if (!m_started) {
        result = OutputStatus::NoBuffer;
    } else {
        const std::size_t align = m_format.block_align();
        while (done < bytes) {
            if (m_need_free) {
                if (!take_free_buffer()) {
                    result = OutputStatus::NoBuffer;
                    break;
                }
                m_need_free = false;
            }
            Buffer& b = m_buffers[static_cast<std::size_t>(m_current)];
            const std::size_t n = std::min(bytes - done, m_bytes_per_buffer - b.fill);
            std::memcpy(b.data.data() + b.fill, pcm + done, n);
            b.fill += n;
            done += n;
            m_frames_written += n / align;
            if (b.fill < m_bytes_per_buffer) break;
            send_current_locked();
        }
        restart_if_ready_locked(2);
    }
    if (taken != nullptr) *taken = done;
    return result;
}

void WaveOutRenderer::restart_if_ready_locked(std::uint32_t min_outstanding) {
    if (!m_device || !m_started || m_run_state == kRunning) return;
    const std::uint32_t outstanding = m_written.load() - m_completed.load();
    if (outstanding < min_outstanding) return;
    const platform::WaveResult r = m_device->restart();
    if (r != platform::WaveResult::Ok) {
        m_status = device_status(r);
        return;
    }
    m_run_state = kRunning;
    wake_waiters();
    if (m_report_base_on_start && m_record != nullptr) {
        // Reported by the output thread, which calls out with no lock held.
        m_base_report_due = true;
        m_base_report_ms = static_cast<std::uint32_t>(m_record->LastPtsMs.load());
        m_completion.set();
    }
    m_report_base_on_start = false;
}

OutputStatus WaveOutRenderer::start() {
    std::lock_guard lock(m_lock);
    if (!m_device) return OutputStatus::Failed;
    if (m_run_state == kStopped && !m_started) {
        reset_counters_locked();
        m_carried_ms = 0;
        m_report_base_on_start = true;
    }
    m_started = true;
    // Resumed during a play-out: its tail may be a single buffer.
    restart_if_ready_locked(m_playing_out ? 1 : 2);
    wake_waiters();
    return OutputStatus::Ok;
}

OutputStatus WaveOutRenderer::pause() {
    std::lock_guard lock(m_lock);
    m_started = false;
    m_run_state = kPaused;
    wake_waiters();
    if (!m_device) return OutputStatus::Failed;
    const platform::WaveResult r = m_device->pause();
    if (r != platform::WaveResult::Ok) m_status = device_status(r);
    return r == platform::WaveResult::Ok ? OutputStatus::Ok : m_status;
}

OutputStatus WaveOutRenderer::reset() {
    std::lock_guard lock(m_lock);
    m_started = false;
    m_run_state = kStopped;
    m_carried_ms = 0;
    if (!m_device) {
        ++m_generation;
        wake_waiters();
        return OutputStatus::Failed;
    }
    // Every callback for the handed-back buffers has returned when this does.
    const platform::WaveResult r = m_device->reset();
    clear_buffers_locked();
    reset_counters_locked();
    ++m_generation;
    wake_waiters();
    if (r != platform::WaveResult::Ok) m_status = device_status(r);
    return r == platform::WaveResult::Ok ? OutputStatus::Ok : m_status;
}

void WaveOutRenderer::play_out(platform::Event& done) {
    std::uint32_t generation = 0;
    std::uint64_t stamp = 0;
    std::uint32_t stall_ms = 0;  // how long the device may hand nothing back before it counts as stopped
    {
        std::lock_guard lock(m_lock);
        generation = m_generation;
        if (m_device) {
            // The tail that did not fill a buffer plays too, and a stream
            // shorter than two buffers starts here.
            send_current_locked();
            m_playing_out = true;
            restart_if_ready_locked(1);
            const std::uint32_t written = m_written.load();
            const std::uint32_t completed = m_completed.load();
            if (m_run_state == kRunning && written != 0 && completed < written) {
                stall_ms = std::max((written - completed + 1) * 2 * m_ms_per_buffer, kStalledDeviceMs);
                stamp = played_stamp(generation, written);
            }
        }
    }
    // Over once the output thread has reported the end (or, without one,
    // once the device has handed back every buffer), or at a reset.
    auto finished = [&] {
        if (m_generation.load() != generation) return true;
        return m_thread ? m_all_played_reported.load() == stamp : all_played();
    };
    // A device that keeps handing buffers back is playing, however slowly
    // (a driven device follows the pictures, a busy machine runs it late):
    // it is waited for to the end. One that hands nothing back for the
    // stall bound has stopped, and the play-out ends without it.
    while (stall_ms != 0 && !finished()) {
        if (m_run_state.load() == kRunning) {
            const std::uint32_t seen = m_completed.load();
            const bool moved = platform::wait_until(&m_wakes, stall_ms, [&] {
                return finished() || m_run_state.load() != kRunning || m_completed.load() != seen;
            });
            if (!moved) break;
        } else {
            // Paused: the start or reset that ends the pause signals.
            platform::wait_until(&m_wakes, kPausedPlayOutWaitMs,
                                 [&] { return finished() || m_run_state.load() == kRunning; });
        }
    }
    std::lock_guard lock(m_lock);
    m_playing_out = false;
    if (m_generation.load() != generation) {
        // A reset or a reopen stopped the output meanwhile: nothing is left to play.
        done.set();
        return;
    }
    if (m_device) {
        m_carried_ms += position_ms_locked();
        m_device->reset();
    }
    m_run_state = kStopped;
    clear_buffers_locked();
    reset_counters_locked();
    ++m_generation;
    wake_waiters();
    done.set();
}

OutputStatus WaveOutRenderer::clock_mark_check() {
    std::lock_guard lock(m_lock);
    const std::uint32_t now_base = static_cast<std::uint32_t>(m_record ? m_record->LastPtsMs.load() : 0);
    if (m_frames_written == m_mark) {
        m_saved_base = now_base;
        return OutputStatus::Ok;
    }
    // The output thread looks at the position only every N buffers: look now.
    if (!m_mark_reached) position_ms_locked();
    if (!m_mark_reached) return OutputStatus::Failed;
    m_saved_base = now_base;
    m_mark_reached = false;
    m_mark = m_frames_written;
    // What was written before the mark must reach the device to be played.
    if (m_device) {
        send_current_locked();
        restart_if_ready_locked(1);
    }
    return OutputStatus::Ok;
}

std::uint32_t WaveOutRenderer::clock_base_locked() const {
    if (m_mark_reached) return static_cast<std::uint32_t>(m_record ? m_record->LastPtsMs.load() : 0);
    return m_saved_base;
}

std::uint64_t WaveOutRenderer::position_ms_locked() {
    // Without a device the last position stands.
    const std::uint64_t raw = m_device ? m_device->position() : m_last_position;
    m_last_position = raw;
    if (!m_mark_reached && raw >= m_mark) {
        m_mark_reached = true;
        m_mark_position = m_mark;
        m_carried_ms = 0;
    }
    if (raw < m_mark_position || m_format.sample_rate == 0) return 0;
    return (raw - m_mark_position) * 1000u / m_format.sample_rate;
}

std::uint64_t WaveOutRenderer::position_ms() {
    std::lock_guard lock(m_lock);
    return position_ms_locked();
}

void WaveOutRenderer::clear_buffers_locked() {
    // The device holds none of them now.
    for (Buffer& b : m_buffers) b.fill = 0;
    m_current = 0;
    m_need_free = true;
    m_free_buffers = kBufferCount;
}

void WaveOutRenderer::reset_counters_locked() {
    m_written = 0;
    m_completed = 0;
    m_last_clock_report = 0;
    m_mark = 0;
    m_mark_position = 0;
    m_frames_written = 0;
    m_mark_reached = true;
    m_last_position = 0;
}

void WaveOutRenderer::output_thread(std::stop_token stop) {
    while (!m_quit && !stop.stop_requested()) {
        if (!m_completion.wait(platform::kInfinite)) continue;
        if (m_quit) break;
        // What to report is settled under the lock; the splitter is called without it.
        std::optional<std::uint32_t> base;
        std::optional<std::uint32_t> clock;
        std::optional<std::uint64_t> end_of_playback;
        {
            std::lock_guard lock(m_lock);
            if (m_base_report_due) base = m_base_report_ms;
            m_base_report_due = false;
            const std::uint32_t written = m_written.load();
            const std::uint32_t completed = m_completed.load();
            const bool all_played = written != 0 && completed >= written;
            // Completions can arrive in a burst and wake this thread once, so a
            // report is due whenever another N buffers have completed.
            const std::uint32_t interval = m_clock_interval.load();
            if (completed / interval != m_last_clock_report / interval || all_played) {
                m_last_clock_report = completed;
                const std::uint64_t ms = position_ms_locked() + m_carried_ms;
                if (ms != 0) clock = static_cast<std::uint32_t>(clock_base_locked() + ms);
            }
            if (all_played) end_of_playback = played_stamp(m_generation.load(), written);
        }
        if (base && m_record->OnClock != nullptr) m_record->OnClock(*base);
        if (clock && m_record->OnClock != nullptr) m_record->OnClock(*clock);
        if (end_of_playback) {
            if (m_record->OnEvent != nullptr) m_record->OnEvent(AudioEvent::OutputFailed);
            m_all_played_reported = *end_of_playback;
            wake_waiters();
        }
    }
}

}  // namespace sonora
