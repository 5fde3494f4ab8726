/*
 * Works out the time on demand from a stored value, the moment it was stored and a rate; Set and
 * SetRate both restart that span.
 */
#include "PresentationClock.h"

#include <algorithm>

#include "Clock.h"

namespace orvex::pictor {

std::int64_t PresentationClock::ValueAt(std::uint64_t nowMs) const {
    // The early return also keeps the unsigned subtraction from wrapping.
    if (m_rate == 0 || nowMs <= m_setMs) return m_value;
    return m_value + static_cast<std::int64_t>(nowMs - m_setMs) * m_rate;
}

std::int64_t PresentationClock::Now() const {
    std::scoped_lock lock(m_lock);
    return ValueAt(platform::tick_ms64());
}

void PresentationClock::Set(std::int64_t ticks) {
    std::scoped_lock lock(m_lock);
    m_value = ticks;
    m_setMs = platform::tick_ms64();
}

void PresentationClock::SetRate(std::int64_t ticksPerMs) {
    std::scoped_lock lock(m_lock);
    const std::uint64_t now = platform::tick_ms64();
    // Settled at the old rate first; otherwise the time already passed would count at the new one.
    m_value = ValueAt(now);
    m_setMs = now;
    m_rate = std::max<std::int64_t>(0, ticksPerMs);
}

std::int64_t PresentationClock::Rate() const {
    std::scoped_lock lock(m_lock);
    return m_rate;
}

std::uint32_t PresentationClock::MsUntil(std::int64_t ticks) const {
    std::scoped_lock lock(m_lock);
    const std::int64_t left = ticks - ValueAt(platform::tick_ms64());
    if (left <= 0) return 0;
    if (m_rate == 0) return kNever;
    // At 90 ticks per millisecond, 91 left gives 180 / 90 = 2. The cap keeps long waits distinct
    // from kNever.
    return static_cast<std::uint32_t>(std::min<std::int64_t>((left + m_rate - 1) / m_rate, kNever - 1));
}

}  // namespace orvex::pictor
