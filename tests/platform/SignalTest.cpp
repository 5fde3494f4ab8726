// Address-keyed wake-ups: a store followed by a signal always wakes the
// waiter, time-outs hold, and signal_all reaches every key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Elapsed.h"
#include "Signal.h"

namespace platform {
namespace {

using platform_test::kGenerousMs;
using platform_test::Stopwatch;

TEST(Signal, AStoreThenASignalWakesTheWaiterAtOnce) {
    std::atomic<int> value{0};
    std::thread writer([&] {
        value.store(1);
        signal(&value);
    });
    Stopwatch watch;
    EXPECT_TRUE(wait_until(&value, kInfinite, [&] { return value.load() == 1; }));
    EXPECT_LT(watch.ms(), kGenerousMs);
    writer.join();
}

TEST(Signal, AWaitWhoseConditionNeverHoldsEndsAtItsTimeOut) {
    std::atomic<int> value{0};
    Stopwatch watch;
    EXPECT_FALSE(wait_until(&value, 50, [&] { return value.load() == 1; }));
    EXPECT_GE(watch.ms(), 50);
    EXPECT_LT(watch.ms(), kGenerousMs);
}

// A ping-pong of many hand-offs between two threads on two keys: a lost
// wake-up would leave one side blocked for ever (caught by the test's own
// time-out), and the counts must come out exact.
TEST(Signal, NoHandOffIsLostBetweenTwoThreads) {
    constexpr int kRounds = 20000;
    std::atomic<int> ping{0}, pong{0};
    std::thread other([&] {
        for (int i = 1; i <= kRounds; ++i) {
            wait_until(&ping, kInfinite, [&] { return ping.load() >= i; });
            pong.store(i);
            signal(&pong);
        }
    });
    for (int i = 1; i <= kRounds; ++i) {
        ping.store(i);
        signal(&ping);
        wait_until(&pong, kInfinite, [&] { return pong.load() >= i; });
    }
    other.join();
    EXPECT_EQ(pong.load(), kRounds);
}

TEST(Signal, SignalAllWakesWaitersOnEveryKey) {
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> keys(16);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (auto& k : keys) {
        waiters.emplace_back([&] {
            if (wait_until(&k, kInfinite, [&] { return stop.load(); })) ++woken;
        });
    }
    stop.store(true);
    signal_all();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 16);
}

// Signals that change nothing for a waiter leave it asleep: a reader
// waiting for a whole refill of room is woken once, not at every packet
// taken out of the ring.
TEST(Signal, SignalsWhoseConditionDoesNotHoldLeaveTheWaiterAsleep) {
    constexpr int kSteps = 200;
    std::atomic<int> room{0};
    std::atomic<bool> waiting{false};
    const std::uint64_t blocked_before = signal_blocked_waits();
    std::thread waiter([&] {
        waiting.store(true);
        wait_until(&room, kInfinite, [&] { return room.load() >= kSteps; });
    });
    while (!waiting.load()) std::this_thread::yield();
    for (int i = 1; i <= kSteps; ++i) {
        const std::uint64_t blocked = signal_blocked_waits();
        room.store(i);
        signal(&room);
        // Gives a woken waiter the time to look and block again, which
        // would count: a little while, or until it did.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (i < kSteps && signal_blocked_waits() == blocked && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    waiter.join();
    EXPECT_LE(signal_blocked_waits() - blocked_before, 2u);
}

// A signal marks the waiters it wakes under the bucket's lock and notifies
// them once it has let the lock go, so a woken thread does not block on the
// lock its waker still holds. A waiter whose time-out passes meanwhile must
// not leave (its wait record, condition variable and all, lives on its
// stack) before that notify is through: waiters with short time-outs and a
// thread signalling them without a pause make the two meet often, which the
// sanitizer builds report as a use of a destroyed or reused record.
TEST(Signal, AWaiterLeavingAtItsTimeOutOutlivesTheNotifyOfASignalThatChoseIt) {
    constexpr int kWaiters = 4;
    constexpr int kWaits = 1000;
    std::atomic<std::uint64_t> changes{0};
    std::atomic<int> running{kWaiters};
    std::atomic<std::uint64_t> woken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            for (int i = 0; i < kWaits; ++i) {
                // Conditions that come to hold about when the time-out
                // passes, some sooner, some later.
                const std::uint64_t due = changes.load() + 100 + static_cast<std::uint64_t>(i % 8) * 100;
                if (wait_until(&changes, 1, [&] { return changes.load() >= due; })) ++woken;
            }
            --running;
        });
    }
    std::thread signaller([&] {
        while (running.load() > 0) {
            changes.fetch_add(1);
            signal(&changes);
        }
    });
    for (auto& t : waiters) t.join();
    signaller.join();
    EXPECT_GT(woken.load(), 0u);
}

}  // namespace
}  // namespace platform
