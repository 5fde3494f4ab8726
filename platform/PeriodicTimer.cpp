/*
 * Calls a callback on a dedicated thread at fixed multiples of a period. The constructor fills the
 * shared state before the thread starts; the loop then sleeps until the next grid point, calls
 * back and works out the following point. Stopping cuts the sleep short through the stop token,
 * then joins.
 */
#include "PeriodicTimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Clock.h"
#include "Thread.h"

namespace platform {

struct PeriodicTimer::Impl {
    std::uint32_t period_ms;
    Callback callback;
    // Declared last, so it is destroyed first, while the callback its loop refers to still exists.
    std::unique_ptr<Thread> thread;
};

namespace {

using Clock = std::chrono::steady_clock;

void run_ticks(std::stop_token stop, std::uint32_t period_ms, const PeriodicTimer::Callback& callback) {
    const auto period = std::chrono::milliseconds(period_ms);
    std::mutex mutex;
    std::condition_variable_any cv;  // only ever woken by the stop request
    Clock::time_point next = Clock::now() + period;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex);
            // The predicate is constantly false, so a spurious wake-up goes back to sleep, and the
            // wait returns false for a stop as well as for the deadline. The stop_requested test
            // tells the two apart.
            if (cv.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested()) return;
        }
        callback(tick_ms64());
        next += period;
        const Clock::time_point now = Clock::now();
        // With a 10 ms period, next at 20 and now at 47, 27 / 10 + 1 = 3 periods are added and
        // next becomes 50.
        if (next <= now) {
            // The callback overran one or more ticks: skip to the next grid
            // point still ahead.
            next += period * ((now - next) / period + 1);
        }
    }
}

}  // namespace

PeriodicTimer::PeriodicTimer(std::uint32_t period_ms, Callback callback, std::string name)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->period_ms = std::max(period_ms, kMinimumPeriodMs);
    m_impl->callback = std::move(callback);
    Impl* impl = m_impl.get();
    m_impl->thread = std::make_unique<Thread>(
        std::move(name), [impl](std::stop_token stop) { run_ticks(stop, impl->period_ms, impl->callback); },
        /*suspended=*/true);
    m_impl->thread->set_priority(ThreadPriority::Highest);
    m_impl->thread->resume();
}

PeriodicTimer::~PeriodicTimer() { stop(); }

void PeriodicTimer::stop() {
    m_impl->thread->request_stop();
    m_impl->thread->join();  // no effect when called from the callback
}

std::uint32_t PeriodicTimer::period_ms() const { return m_impl->period_ms; }

}  // namespace platform
