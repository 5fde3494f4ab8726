/*
 * Numbers caller-owned buffers in frames and turns the engine's report of progress into finished
 * buffers. Before acting on the position, calls settle it: they ask the engine how far playback
 * got, clamp the answer and move finished entries from m_queue to m_done. One thread drains m_done
 * and runs the user's callback with the lock released, so a callback may call back into the queue.
 * One mutex guards the shared state, and reset() and wait_callbacks() make other threads wait on
 * m_idle until nothing is left to deliver.
 */
#include "WaveOutQueue.h"

#include <algorithm>
#include <cstring>

#include "Thread.h"

namespace platform {

bool wave_format_supported(const WaveFormat& format) {
    return format.sample_rate >= 8000 && format.sample_rate <= 192000 && format.channels >= 1 &&
           format.channels <= 8 && (format.bits_per_sample == 8 || format.bits_per_sample == 16);
}

WaveQueue::WaveQueue(const WaveFormat& format, WaveDoneCallback on_done)
    : m_format(format), m_on_done(std::move(on_done)) {}

WaveQueue::~WaveQueue() { stop(); }

void WaveQueue::start(WaveEngine& engine) {
    std::lock_guard lock(m_mutex);
    m_engine = &engine;
    // The new thread blocks on m_mutex until this function returns, so it finds m_engine and
    // m_thread_id already set.
    m_thread = std::thread([this] { callback_thread(); });
    m_thread_id = m_thread.get_id();
}

void WaveQueue::stop() {
    if (!m_thread.joinable()) return;
    reset();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    m_thread.join();
}

WaveResult WaveQueue::write(WaveBuffer& buffer) {
    const std::uint32_t align = m_format.block_align();
    if (buffer.data == nullptr || buffer.bytes == 0 || buffer.bytes % align != 0) return WaveResult::Invalid;
    std::lock_guard lock(m_mutex);
    if (m_owned.count(&buffer) != 0) return WaveResult::Invalid;
    settle_locked();
    // Runs before m_written grows, so the drained test looks at earlier frames only; the null
    // device then re-anchors, and idle time is not counted as playback.
    m_engine->on_write(m_played, m_played == m_written);
    const std::uint64_t frames = buffer.bytes / align;
    // The callback thread already waits for the oldest buffer's end; only a
    // buffer that becomes the oldest while playing gives it a new time.
    const bool new_front = m_queue.empty() && m_running;
    // With 4 bytes per frame, a 4096-byte buffer written after 1024 frames becomes the entry 1024
    // to 2048.
    m_queue.push_back({&buffer, m_written, m_written + frames});
    m_owned.insert(&buffer);
    m_written += frames;
    if (new_front) m_wake.notify_all();
    return WaveResult::Ok;
}

WaveResult WaveQueue::pause() {
    std::lock_guard lock(m_mutex);
    if (!m_running) return WaveResult::Ok;
    settle_locked();
    m_running = false;
    return m_engine->on_pause(m_played);
}

WaveResult WaveQueue::restart() {
    std::lock_guard lock(m_mutex);
    if (m_running) return WaveResult::Ok;
    // Settled while m_running is still false: the null device then returns the position unchanged
    // instead of counting the pause as played time.
    settle_locked();
    m_running = true;
    const WaveResult result = m_engine->on_restart(m_played);
    if (result != WaveResult::Ok) m_running = false;
    m_wake.notify_all();
    return result;
}

WaveResult WaveQueue::reset() {
    std::unique_lock lock(m_mutex);
    // Buffers that have ended by now go out as Played; only the rest are Returned below.
    settle_locked();
    m_running = false;
    const WaveResult result = m_engine->on_reset();
    for (const Entry& e : m_queue) m_done.emplace_back(e.buffer, WaveDone::Returned);
    m_queue.clear();
    m_played = 0;
    m_written = 0;
    m_wake.notify_all();
    // A callback that resets its own device cannot wait for itself.
    if (std::this_thread::get_id() != m_thread_id) m_idle.wait(lock, [this] { return idle_locked(); });
    return result;
}

std::uint64_t WaveQueue::position() {
    std::lock_guard lock(m_mutex);
    settle_locked();
    return m_played;
}

void WaveQueue::wait_callbacks() {
    std::unique_lock lock(m_mutex);
    settle_locked();
    if (std::this_thread::get_id() == m_thread_id) return;
    m_idle.wait(lock, [this] { return idle_locked(); });
}

std::size_t WaveQueue::copy_locked(std::uint64_t from, std::byte* out, std::size_t max_frames) const {
    const std::uint32_t align = m_format.block_align();
    std::size_t copied = 0;
    for (const Entry& e : m_queue) {
        if (copied == max_frames) break;
        if (e.end <= from) continue;
        // With entries 0 to 100 and 100 to 200, from 50 and a limit of 100, the first pass copies
        // 50 frames and the second 50 more, starting at frame 100.
        const std::uint64_t first = std::max(from, e.begin);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(e.end - first, max_frames - copied));
        const auto* src = static_cast<const std::byte*>(e.buffer->data) + (first - e.begin) * align;
        std::memcpy(out + copied * align, src, count * align);
        copied += count;
        from = first + count;
    }
    return copied;
}

void WaveQueue::advance_to_locked(std::uint64_t frames) {
    // With 300 played and 1000 written, 250 gives 300 and 1200 gives 1000.
    m_played = std::clamp(frames, m_played, m_written);
    finish_played_locked();
}

void WaveQueue::settle_locked() {
    if (m_engine == nullptr) return;
    advance_to_locked(m_engine->played_now(m_played));
}

void WaveQueue::finish_played_locked() {
    bool finished = false;
    while (!m_queue.empty() && m_queue.front().end <= m_played) {
        m_done.emplace_back(m_queue.front().buffer, WaveDone::Played);
        m_queue.pop_front();
        finished = true;
    }
    if (finished) m_wake.notify_all();
}

void WaveQueue::callback_thread() {
    set_this_thread_name("wave-callback");
    std::unique_lock lock(m_mutex);
    std::vector<std::pair<WaveBuffer*, WaveDone>> batch;
    for (;;) {
        settle_locked();
        if (!m_done.empty()) {
            batch.swap(m_done);
            // Tells idle_locked() that callbacks are still due although the swap has emptied
            // m_done.
            m_delivering = true;
            for (auto& [buffer, how] : batch) {
                // Released before the call: the callback may write it again.
                m_owned.erase(buffer);
                lock.unlock();
                m_on_done(*buffer, how);
                lock.lock();
            }
            batch.clear();
            m_delivering = false;
            continue;
        }
        m_idle.notify_all();
        // Checked only once m_done is empty, so stop() loses no callback.
        if (m_quit) break;
        std::optional<std::chrono::nanoseconds> wait;
        // When paused or empty there is no deadline, and the thread sleeps until notified.
        if (m_running && !m_queue.empty()) wait = m_engine->poll_after(m_played, m_queue.front().end);
        if (wait)
            m_wake.wait_for(lock, *wait);
        else
            m_wake.wait(lock);
    }
}

}  // namespace platform
