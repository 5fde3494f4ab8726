#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A periodic timer whose callback runs on the timer's own thread. The
// callback receives the monotonic time in milliseconds (tick_ms64) at which
// it runs, so a clock built on it advances by real elapsed time and does not
// lag when a callback comes late. Periods below 5 ms are raised to 5.
//
// Ticks keep to a fixed grid (start + k * period): a late or slow callback
// does not shift the later ticks, and ticks missed while a callback ran long
// are dropped, not delivered in a burst. Callbacks never overlap.
namespace platform {

class PeriodicTimer {
public:
    using Callback = std::function<void(std::uint64_t now_ms)>;
    static constexpr std::uint32_t kMinimumPeriodMs = 5;

    // Starts at once: the first callback comes one period from now. The
    // thread carries `name` and asks for the highest priority (a hint).
    PeriodicTimer(std::uint32_t period_ms, Callback callback, std::string name = "orvex timer");
    ~PeriodicTimer();  // stops and waits for a running callback
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Idempotent; no callback starts after it returns. From inside the
    // callback it only asks the timer to end after this callback; destroy
    // the timer from another thread.
    void stop();
    std::uint32_t period_ms() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
