/*
 * Worker and operations meet on one mutex and one condition variable: the worker blocks while a
 * hold or an operation's own call is counted, and operations wait on the worker's busy flag. Each
 * change that can end a wait is made under the mutex and notified after unlocking. Closing
 * overrides outstanding holds, so a blocked worker wakes and gets false.
 */
#include "EngineGate.h"

namespace platform {

bool EngineGate::wait_open() {
    std::unique_lock lock(m_mutex);
    while (worker_held()) m_changed.wait_for(lock, kRecheck);
    return !m_closed;
}

bool EngineGate::enter(bool waits_for_play_out) {
    std::unique_lock lock(m_mutex);
    while (worker_held()) m_changed.wait_for(lock, kRecheck);
    if (m_closed) return false;
    m_busy = true;
    m_busy_waits_for_play_out = waits_for_play_out;
    return true;
}

void EngineGate::leave() {
    {
        std::scoped_lock lock(m_mutex);
        m_busy = false;
        m_busy_waits_for_play_out = false;
    }
    m_changed.notify_all();
}

bool EngineGate::begin_call_now() {
    std::scoped_lock lock(m_mutex);
    // A worker busy in a call that does not wait for the play-out is no obstacle; the two calls
    // then overlap.
    if (m_closed || (m_busy && m_busy_waits_for_play_out)) return false;
    ++m_calls_now;
    return true;
}

void EngineGate::end_call_now() {
    {
        std::scoped_lock lock(m_mutex);
        --m_calls_now;
    }
    m_changed.notify_all();
}

bool EngineGate::worker_waits_for_play_out() const {
    std::scoped_lock lock(m_mutex);
    return m_busy && m_busy_waits_for_play_out;
}

void EngineGate::hold() {
    std::scoped_lock lock(m_mutex);
    ++m_holds;
    // release() does not lower this count, so a hold that began and ended between two looks still
    // shows.
    ++m_holds_begun;
}

std::uint64_t EngineGate::holds_begun() const {
    std::scoped_lock lock(m_mutex);
    return m_holds_begun;
}

bool EngineGate::wait_idle(std::uint32_t timeout_ms) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !m_busy; });
}

void EngineGate::release() {
    {
        std::scoped_lock lock(m_mutex);
        if (m_holds > 0) --m_holds;
    }
    m_changed.notify_all();
}

void EngineGate::close() {
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool EngineGate::closed() const {
    std::scoped_lock lock(m_mutex);
    return m_closed;
}

}  // namespace platform
