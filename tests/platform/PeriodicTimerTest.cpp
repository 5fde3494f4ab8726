// The periodic timer: its period, its grid, and late callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "Clock.h"
#include "Elapsed.h"
#include "PeriodicTimer.h"
#include "Thread.h"

namespace platform {
namespace {

using platform_test::kGenerousMs;
using Steady = std::chrono::steady_clock;

double ms_between(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Tick {
    std::uint64_t now_ms;   // what the callback was given
    Steady::time_point entered, left;
};

// Records ticks until `wanted` have come; `slow_index` (if any) sleeps
// `slow_ms` inside its callback.
class TickLog {
public:
    explicit TickLog(std::size_t wanted, int slow_index = -1, unsigned slow_ms = 0)
        : m_wanted(wanted), m_slow_index(slow_index), m_slow_ms(slow_ms) {}

    void on_tick(std::uint64_t now_ms) {
        EXPECT_FALSE(m_inside.exchange(true)) << "callbacks overlap";
        Tick t{now_ms, Steady::now(), {}};
        if (static_cast<int>(count()) == m_slow_index) sleep_ms(m_slow_ms);
        t.left = Steady::now();
        {
            std::scoped_lock lock(m_mutex);
            m_ticks.push_back(t);
        }
        m_inside = false;
    }
    std::size_t count() const {
        std::scoped_lock lock(m_mutex);
        return m_ticks.size();
    }
    bool wait_until_complete() const {
        platform_test::Stopwatch watch;
        while (count() < m_wanted && watch.ms() < kGenerousMs * 2) sleep_ms(2);
        return count() >= m_wanted;
    }
    std::vector<Tick> ticks() const {
        std::scoped_lock lock(m_mutex);
        return m_ticks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Tick> m_ticks;
    std::atomic<bool> m_inside{false};
    std::size_t m_wanted;
    int m_slow_index;
    unsigned m_slow_ms;
};

TEST(PeriodicTimer, TicksKeepToTheGrid) {
    constexpr std::uint32_t kPeriod = 10;
    TickLog log(15);
    const Steady::time_point start = Steady::now();
    const std::uint64_t start_ms = tick_ms64();
    {
        PeriodicTimer timer(kPeriod, [&](std::uint64_t now) { log.on_tick(now); });
        EXPECT_EQ(timer.period_ms(), kPeriod);
        ASSERT_TRUE(log.wait_until_complete());
    }
    const auto ticks = log.ticks();
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        // Never early: tick k comes no sooner than k + 1 periods after start.
        EXPECT_GE(ms_between(start, ticks[k].entered), double(kPeriod * (k + 1))) << k;
        EXPECT_GE(ticks[k].now_ms, start_ms + kPeriod * (k + 1)) << k;
        if (k > 0) {
            EXPECT_GE(ticks[k].now_ms, ticks[k - 1].now_ms);
        }
    }
    EXPECT_LT(ms_between(start, ticks.back().entered), double(kGenerousMs));
}

TEST(PeriodicTimer, ShortPeriodsAreRaisedToFiveMs) {
    TickLog log(6);
    const Steady::time_point start = Steady::now();
    PeriodicTimer timer(1, [&](std::uint64_t now) { log.on_tick(now); });
    EXPECT_EQ(timer.period_ms(), PeriodicTimer::kMinimumPeriodMs);
    ASSERT_TRUE(log.wait_until_complete());
    timer.stop();
    const auto ticks = log.ticks();
    EXPECT_GE(ms_between(start, ticks[5].entered), 6.0 * PeriodicTimer::kMinimumPeriodMs);
}

// A callback that runs long: the next callback is told the real time (a
// clock built on the timer catches up at once) and the ticks missed
// meanwhile are dropped instead of arriving in a burst.
TEST(PeriodicTimer, SlowCallbackCausesNoLagAndNoBurst) {
    constexpr std::uint32_t kPeriod = 10;
    constexpr unsigned kSlowMs = 65;
    constexpr int kSlow = 2;
    TickLog log(12, kSlow, kSlowMs);
    {
        PeriodicTimer timer(kPeriod, [&](std::uint64_t now) { log.on_tick(now); });
        ASSERT_TRUE(log.wait_until_complete());
    }
    const auto ticks = log.ticks();
    const Tick& slow = ticks[kSlow];
    const Tick& after = ticks[kSlow + 1];
    EXPECT_GE(after.now_ms, slow.now_ms + kSlowMs);
    EXPECT_GE(after.entered, slow.left);
    // Each tick after the slow one has its own grid point past the slow
    // callback's end, so a 25 ms window after it holds at most three.
    int in_window = 0;
    for (const Tick& t : ticks) {
        const double since = ms_between(slow.left, t.entered);
        if (since >= 0 && since <= 25.0) ++in_window;
    }
    EXPECT_LE(in_window, 3);
}

TEST(PeriodicTimer, NoCallbackAfterStop) {
    std::atomic<int> calls{0};
    PeriodicTimer timer(5, [&](std::uint64_t) { ++calls; });
    platform_test::Stopwatch watch;
    while (calls.load() < 2 && watch.ms() < kGenerousMs) sleep_ms(1);
    timer.stop();
    const int at_stop = calls.load();
    sleep_ms(30);
    EXPECT_EQ(calls.load(), at_stop);
    timer.stop();  // idempotent
}

TEST(PeriodicTimer, CallbackRunsOnTheTimerThread) {
    std::atomic<bool> named{false};
    std::atomic<int> calls{0};
    PeriodicTimer timer(5, [&](std::uint64_t) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named = std::string(name) == "clock tick";
        ++calls;
    }, "clock tick");
    platform_test::Stopwatch watch;
    while (calls.load() == 0 && watch.ms() < kGenerousMs) sleep_ms(1);
    timer.stop();
    EXPECT_TRUE(named.load());
}

}  // namespace
}  // namespace platform
