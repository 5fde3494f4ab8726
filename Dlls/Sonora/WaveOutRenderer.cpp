#include "WaveOutRenderer.h"

#include <algorithm>
#include <cstring>

namespace sonora {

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
    m_run_state = 0;
    m_status = OutputStatus::Ok;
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

void WaveOutRenderer::on_buffer_done() {
    // The device's callback thread: no lock, only counts and wakes.
    if (m_written.load() != 0) m_completed.fetch_add(1);
    m_free.release();
    m_completion.set();
}

void WaveOutRenderer::send_current_locked() {
    Buffer& b = m_buffers[static_cast<std::size_t>(m_current)];
    if (b.fill == 0) return;
    b.header.data = b.data.data();
    b.header.bytes = b.fill;
    b.fill = 0;
    if (m_device->write(b.header) != platform::WaveResult::Ok) {
        m_status = OutputStatus::Failed;
        m_free.release();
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
                // The device hands buffers back within about one buffer's time.
                if (!m_free.wait(m_ms_per_buffer + 5)) {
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
    if (!m_device || !m_started || m_run_state == 1) return;
    const std::uint32_t outstanding = m_written.load() - m_completed.load();
    if (outstanding < min_outstanding) return;
    const platform::WaveResult r = m_device->restart();
    if (r != platform::WaveResult::Ok) {
        m_status = device_status(r);
        return;
    }
    m_run_state = 1;
    if (m_report_base_on_start && m_record != nullptr && m_record->OnClock != nullptr)
        m_record->OnClock(static_cast<std::uint32_t>(m_record->LastPtsMs.load()));
    m_report_base_on_start = false;
}

OutputStatus WaveOutRenderer::start() {
    std::lock_guard lock(m_lock);
    if (!m_device) return OutputStatus::Failed;
    if (m_run_state == 0 && !m_started) {
        reset_counters_locked();
        m_carried_ms = 0;
        m_report_base_on_start = true;
    }
    m_started = true;
    restart_if_ready_locked(2);
    return OutputStatus::Ok;
}

OutputStatus WaveOutRenderer::pause() {
    std::lock_guard lock(m_lock);
    m_started = false;
    m_run_state = 2;
    if (!m_device) return OutputStatus::Failed;
    const platform::WaveResult r = m_device->pause();
    if (r != platform::WaveResult::Ok) m_status = device_status(r);
    return r == platform::WaveResult::Ok ? OutputStatus::Ok : m_status;
}

OutputStatus WaveOutRenderer::reset() {
    std::lock_guard lock(m_lock);
    m_started = false;
    m_run_state = 0;
    m_carried_ms = 0;
    if (!m_device) return OutputStatus::Failed;
    // Every callback for the handed-back buffers has returned when this does.
    const platform::WaveResult r = m_device->reset();
    clear_buffers_locked();
    reset_counters_locked();
    if (m_notify_all_played != nullptr) {
        m_notify_all_played->set();
        m_notify_all_played = nullptr;
    }
    if (r != platform::WaveResult::Ok) m_status = device_status(r);
    return r == platform::WaveResult::Ok ? OutputStatus::Ok : m_status;
}

void WaveOutRenderer::play_out(platform::Event& done) {
    std::uint32_t outstanding = 0;
    std::uint32_t step_ms = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_device) {
            // The tail that did not fill a buffer plays too, and a stream
            // shorter than two buffers starts here.
            send_current_locked();
            restart_if_ready_locked(1);
            const std::uint32_t written = m_written.load();
            const std::uint32_t completed = m_completed.load();
            if (m_run_state == 1 && written != 0 && completed < written) {
                outstanding = written - completed;
                m_notify_all_played = &done;
                done.reset();
            }
        }
        step_ms = 2 * m_ms_per_buffer;
    }
    // Bounded by the queued length; time spent paused does not count.
    for (std::uint32_t step = 0; outstanding != 0 && step <= outstanding;) {
        if (done.wait(step_ms)) break;
        std::lock_guard lock(m_lock);
        if (m_run_state == 0 || m_notify_all_played != &done) {
            // A reset stopped the output meanwhile: nothing is left to play.
            m_notify_all_played = nullptr;
            done.set();
            return;
        }
        // Resumed after a pause: the tail may be a single buffer.
        if (m_started && m_run_state != 1) restart_if_ready_locked(1);
        if (m_run_state == 1) ++step;
    }
    std::lock_guard lock(m_lock);
    m_notify_all_played = nullptr;
    if (m_device) {
        m_carried_ms += position_ms_locked();
        m_device->reset();
    }
    m_run_state = 0;
    clear_buffers_locked();
    reset_counters_locked();
    done.set();
}

OutputStatus WaveOutRenderer::clock_mark_check() {
    std::lock_guard lock(m_lock);
    const std::uint32_t now_base = static_cast<std::uint32_t>(m_record ? m_record->LastPtsMs.load() : 0);
    if (m_frames_written == m_mark) {
        m_saved_base = now_base;
        return OutputStatus::Ok;
    }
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
    for (Buffer& b : m_buffers) b.fill = 0;
    m_current = 0;
    m_need_free = true;
    for (int i = 0; i < kBufferCount && m_free.count() < m_free.maximum(); ++i) m_free.release();
}

void WaveOutRenderer::reset_counters_locked() {
    m_written = 0;
    m_completed = 0;
    m_last_clock_report = 0;
    m_play_outs = 0;
    m_mark = 0;
    m_mark_position = 0;
    m_frames_written = 0;
    m_mark_reached = true;
    m_last_position = 0;
    m_notify_all_played = nullptr;
}

void WaveOutRenderer::output_thread(std::stop_token stop) {
    while (!m_quit && !stop.stop_requested()) {
        if (!m_completion.wait(5000)) continue;
        if (m_quit) break;
        std::lock_guard lock(m_lock);
        const std::uint32_t written = m_written.load();
        const std::uint32_t completed = m_completed.load();
        const bool all_played = written != 0 && completed >= written;
        // Completions can arrive in a burst and wake this thread once, so a
        // report is due whenever another N buffers have completed.
        if (completed / m_clock_interval != m_last_clock_report / m_clock_interval || all_played) {
            m_last_clock_report = completed;
            const std::uint64_t ms = position_ms_locked() + m_carried_ms;
            if (ms != 0 && m_record->OnClock != nullptr)
                m_record->OnClock(static_cast<std::uint32_t>(clock_base_locked() + ms));
        }
        if (all_played) {
            if (m_record->OnEvent != nullptr) m_record->OnEvent(2);
            if (m_notify_all_played != nullptr) {
                m_notify_all_played->set();
                m_notify_all_played = nullptr;
            }
            ++m_play_outs;
        }
    }
}

}  // namespace sonora
