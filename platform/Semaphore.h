#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Wait.h"

// A counting semaphore with a maximum count: a release that would pass the
// maximum fails and changes nothing. Safe from any thread.
namespace platform {

class Semaphore {
public:
    // The maximum is at least 1; an initial count above it is lowered to it.
    Semaphore(std::uint32_t initial, std::uint32_t maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `count` (at least 1) and wakes as many waiters. False, with the
    // count unchanged, when count is 0 or the result would pass the
    // maximum. `previous` receives the count before the release.
    bool release(std::uint32_t count = 1, std::uint32_t* previous = nullptr);
    // Takes one unit, waiting up to timeout_ms (kInfinite: no time-out);
    // true when one was taken.
    bool wait(std::uint32_t timeout_ms = kInfinite);
    std::uint32_t count() const;
    std::uint32_t maximum() const { return m_max; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint32_t m_count;
    const std::uint32_t m_max;
};

}  // namespace platform
