/*
 * Keeps a count between 0 and a fixed maximum under one mutex; release raises it and wakes
 * waiters, wait sleeps until it can lower it.
 */
#include "Semaphore.h"

#include <algorithm>
#include <chrono>

namespace platform {

Semaphore::Semaphore(std::uint32_t initial, std::uint32_t maximum)
    : m_count(std::min(initial, std::max<std::uint32_t>(maximum, 1))), m_max(std::max<std::uint32_t>(maximum, 1)) {}

bool Semaphore::release(std::uint32_t count, std::uint32_t* previous) {
    {
        std::scoped_lock lock(m_mutex);
        // Comparing with the room left avoids an overflowing sum. With a maximum of 5 and a count
        // of 3, releasing 3 fails because 3 > 2.
        if (count == 0 || count > m_max - m_count) return false;
        if (previous) *previous = m_count;
        m_count += count;
    }
    if (count == 1) {
        m_cv.notify_one();
    } else {
        // Waiters beyond the units available find the count at 0 and sleep again.
        m_cv.notify_all();
    }
    return true;
}

bool Semaphore::wait(std::uint32_t timeout_ms) {
    std::unique_lock lock(m_mutex);
    auto available = [this] { return m_count > 0; };
    if (timeout_ms == kInfinite) {
        m_cv.wait(lock, available);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), available)) {
        return false;
    }
    --m_count;
    return true;
}

std::uint32_t Semaphore::count() const {
    std::scoped_lock lock(m_mutex);
    return m_count;
}

}  // namespace platform
