#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// A periodic timer whose callback runs on the timer's own thread. The
// callback receives the monotonic time in milliseconds (tick_ms64) at which
// it runs, so a clock built on it advances by real elapsed time and does not
// lag when a callback comes late. Periods below 5 ms are raised to 5.
namespace platform {

class PeriodicTimer {
public:
    using Callback = std::function<void(std::uint64_t now_ms)>;
    PeriodicTimer(std::uint32_t period_ms, Callback callback);
    ~PeriodicTimer();  // stops and waits for a running callback
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    void stop();  // idempotent; never call from inside the callback

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
