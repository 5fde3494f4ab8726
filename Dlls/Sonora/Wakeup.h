#pragma once
#include <atomic>
#include <cstdint>

#include "Signal.h"

// Wake-ups of the host's threads (platform/Signal.h underneath).
namespace sonora {

// A count that a thread waits on: whoever changes something the waiter
// looks at calls wake() after the change. The waiter reads value() before
// it looks, so a wake-up between its look and its wait is never lost.
class WakeCounter {
public:
    std::uint32_t value() const { return m_count.load(); }
    void wake() {
        m_count.fetch_add(1);
        platform::signal(&m_count);
    }
    // Waits until the count moves on from `seen` or `stop()` holds (which
    // must read atomics only), at most timeout_ms; true unless timed out.
    template <class Stop>
    bool wait(std::uint32_t seen, std::uint32_t timeout_ms, Stop&& stop) const {
        return platform::wait_until(&m_count, timeout_ms, [&] { return m_count.load() != seen || stop(); });
    }

private:
    std::atomic<std::uint32_t> m_count{0};
};

// Waits for the next signal on `key`, for keys whose writer keeps no count
// to compare (the splitter signals its audio key whenever data arrives), or
// until `stop()` holds or timeout_ms passes. wait_until looks at its
// condition twice before it blocks (once outside the key's lock, once
// inside); every later look follows a wake-up. A signal that comes before
// the second look is missed, which the time-out bounds.
template <class Stop>
void wait_next_signal(const void* key, std::uint32_t timeout_ms, Stop&& stop) {
    int looks = 0;
    platform::wait_until(key, timeout_ms, [&] { return ++looks > 2 || stop(); });
}

}  // namespace sonora
