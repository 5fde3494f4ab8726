#pragma once
// A millisecond stopwatch on the platform clock that can be held and
// released. It reads the clock itself whenever it is asked about elapsed
// time or expiry, so a caller never sees a stale reading.
#include <cstdint>

#include "Clock.h"

namespace helmsman {

class Stopwatch {
public:
    enum class State { Idle, Running, Held };

    void reset() { *this = Stopwatch(); }
    void start(std::uint32_t limit_ms) {
        m_mark = platform::tick_ms();
        m_elapsed = 0;
        m_limit = limit_ms;
        m_state = State::Running;
    }
    // hold true: stop counting (running only); false: count on (held only).
    void hold(bool on) {
        if (on && m_state == State::Running) {
            update();
            m_state = State::Held;
        } else if (!on && m_state == State::Held) {
            m_mark = platform::tick_ms();
            m_state = State::Running;
        }
    }
    std::uint32_t elapsed() {
        if (m_state == State::Idle) return 0;
        update();
        return m_elapsed;
    }
    // True once elapsed >= limit; an expired stopwatch resets itself. An idle
    // one counts as expired.
    bool expired() {
        if (m_state == State::Idle) return true;
        if (elapsed() < m_limit) return false;
        reset();
        return true;
    }
    // Milliseconds until expiry (0 when idle or expired, without resetting).
    std::uint32_t remaining() {
        if (m_state == State::Idle) return 0;
        const std::uint32_t e = elapsed();
        return e >= m_limit ? 0 : m_limit - e;
    }
    State state() const { return m_state; }
    std::uint32_t limit() const { return m_limit; }

private:
    void update() {
        if (m_state != State::Running) return;
        const std::uint32_t now = platform::tick_ms();
        m_elapsed += platform::elapsed_ms(m_mark, now);
        m_mark = now;
    }

    State m_state = State::Idle;
    std::uint32_t m_mark = 0;
    std::uint32_t m_limit = 0;
    std::uint32_t m_elapsed = 0;
};

}  // namespace helmsman
