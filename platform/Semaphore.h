#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore with a maximum count: a release that would pass the
// maximum fails and changes nothing.
namespace platform {

class Semaphore {
public:
    Semaphore(std::uint32_t initial, std::uint32_t maximum);
    bool release(std::uint32_t count = 1);         // false at the maximum
    bool wait(std::uint32_t timeout_ms);            // true when one was taken
    std::uint32_t count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint32_t m_count;
    std::uint32_t m_max;
};

}  // namespace platform
