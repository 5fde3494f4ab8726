/*
 * Admits work through a gate that counted holds keep shut and that closing turns into a refusal.
 * Work is bracketed by enter and leave; whoever needs quiet takes a hold first and then waits for
 * idle, since without the hold new work could enter right afterwards. One mutex guards the counts
 * and flags, and changes that can end a wait notify the shared condition.
 */
#include "EngineGate.h"

namespace helmsman {

bool EngineGate::wait_open() {
    std::unique_lock lock(m_mutex);
    while (m_holds > 0 && !m_closed) m_changed.wait_for(lock, kRecheck);
    return !m_closed;
}

bool EngineGate::enter() {
    std::unique_lock lock(m_mutex);
    while (m_holds > 0 && !m_closed) m_changed.wait_for(lock, kRecheck);
    if (m_closed) return false;
    m_busy = true;
    return true;
}

void EngineGate::leave() {
    {
        std::scoped_lock lock(m_mutex);
        m_busy = false;
    }
    m_changed.notify_all();
}

void EngineGate::hold() {
    std::scoped_lock lock(m_mutex);
    ++m_holds;
    ++m_holds_begun;
}

std::uint64_t EngineGate::holds_begun() const {
    std::scoped_lock lock(m_mutex);
    return m_holds_begun;
}

bool EngineGate::wait_idle(std::uint32_t timeout_ms) {
    std::unique_lock lock(m_mutex);
    // False means that work was still under way when the time ran out.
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

}  // namespace helmsman
