#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Wakeup.h"

// The host's wake-ups: a counter that loses no wake-up, and the wait for a
// key's next signal that the feed thread uses on the splitter's key.
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WakeCounter, AWakeBetweenTheLookAndTheWaitIsNotLost) {
    sonora::WakeCounter counter;
    const std::uint32_t seen = counter.value();
    counter.wake();  // after the look, before the wait
    const auto began = Clock::now();
    EXPECT_TRUE(counter.wait(seen, 10000, [] { return false; }));
    EXPECT_LT(Clock::now() - began, 5s);
}

TEST(WakeCounter, AWaiterSleepsUntilWokenOrStoppedOrTimedOut) {
    sonora::WakeCounter counter;
    // Nothing comes: the whole time-out passes.
    auto began = Clock::now();
    EXPECT_FALSE(counter.wait(counter.value(), 50, [] { return false; }));
    EXPECT_GE(Clock::now() - began, 50ms);

    std::atomic<bool> stop{false};
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stopped" : "woken");
        const std::uint32_t seen = counter.value();
        std::atomic<bool> returned{false};
        began = Clock::now();
        std::thread waiter([&] {
            EXPECT_TRUE(counter.wait(seen, 10000, [&] { return stop.load(); }));
            returned = true;
        });
        if (by_stop) {
            stop = true;
            platform::signal_all();
        } else {
            counter.wake();
        }
        waiter.join();
        EXPECT_TRUE(returned);
        EXPECT_LT(Clock::now() - began, 5s);
    }
}

TEST(WaitNextSignal, LastsItsTimeOutWithoutASignal) {
    std::atomic<int> key{0};
    const auto began = Clock::now();
    sonora::wait_next_signal(&key, 100, [] { return false; });
    EXPECT_GE(Clock::now() - began, 100ms) << "returned without a signal";
}

TEST(WaitNextSignal, EndsAtTheKeysNextSignalOrWhenStopped) {
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stopped" : "signalled");
        std::atomic<int> key{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        const auto began = Clock::now();
        std::thread waiter([&] {
            sonora::wait_next_signal(&key, 10000, [&] { return stop.load(); });
            returned = true;
        });
        // A signal before the waiter blocks is missed: signal until it returns.
        if (by_stop) stop = true;
        while (!returned && Clock::now() - began < 5s) {
            platform::signal(&key);
            std::this_thread::sleep_for(1ms);
        }
        waiter.join();
        EXPECT_LT(Clock::now() - began, 5s);
    }
}

}  // namespace
