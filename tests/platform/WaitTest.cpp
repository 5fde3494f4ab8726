// Events, multi-event waits, the critical section and the semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CriticalSection.h"
#include "Elapsed.h"
#include "Event.h"
#include "Semaphore.h"

namespace platform {
namespace {

using platform_test::kGenerousMs;
using platform_test::Stopwatch;

// Checks events, wait_any, the critical section and the semaphore by their return values and by
// the state they leave behind. A wait with a time-out of 0 is a poll, yet it still takes an
// auto-reset event or a semaphore count, so the order of the checks matters. wait_any answers with
// the index of the event it took, or with kWaitTimeout or kWaitFailed. Elapsed times are held
// exactly to the lower bound, while upper bounds use kGenerousMs to leave room for a loaded
// machine.
TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(EventReset::Manual);
    EXPECT_FALSE(e.is_set());
    EXPECT_FALSE(e.wait(0));
    e.set();
    // Polled twice because the first successful wait must leave a manual-reset event set for the
    // next one.
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.is_set());
    e.reset();
    EXPECT_FALSE(e.wait(0));
    EXPECT_TRUE(Event(EventReset::Manual, /*initially_set=*/true).wait(0));
}

TEST(Event, AutoResetIsClearedByTheWaitThatTakesIt) {
    Event e(EventReset::Auto, /*initially_set=*/true);
    EXPECT_TRUE(e.wait(0));
    // The wait above consumed the set, so both the query and a second poll find the event clear.
    EXPECT_FALSE(e.is_set());
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitTimesOutAfterItsTimeOut) {
    Event e(EventReset::Manual);
    Stopwatch watch;
    EXPECT_FALSE(e.wait(60));
    EXPECT_GE(watch.ms(), 60);
    EXPECT_LT(watch.ms(), kGenerousMs);
}

TEST(Event, ManualSetReleasesEveryWaiter) {
    Event e(EventReset::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            // The bound turns a missed release into a low count instead of a test that hangs.
            if (e.wait(kGenerousMs * 2)) ++released;
        });
    }
    // Lets the waiters block first. One that arrives late still gets through, because the event
    // stays set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(e.is_set());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event e(EventReset::Auto);
    constexpr int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            // With no time-out, a waiter leaves only by taking a set, so four waiters need four
            // sets in all.
            if (e.wait(kInfinite)) ++released;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let them block
    e.set();
    Stopwatch watch;
    while (released.load() == 0 && watch.ms() < kGenerousMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for a wrong second release
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(e.is_set());
    // Each further set releases one more; none is lost.
    for (int expected = 2; expected <= kWaiters; ++expected) {
        e.set();
        Stopwatch step;
        // Each release is awaited before the next set, so two sets cannot fall on an event that is
        // still set and count as one.
        while (released.load() < expected && step.ms() < kGenerousMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(released.load(), expected);
    }
    for (auto& t : waiters) t.join();
}

TEST(WaitAny, LowestSetIndexWinsAndOnlyThatOneIsTaken) {
    Event a(EventReset::Auto), b(EventReset::Auto), c(EventReset::Manual);
    b.set();
    c.set();
    // Events b and c are both set; index 1 wins and b alone is cleared, which leaves c to answer
    // with index 2 in the next call.
    EXPECT_EQ(wait_any({&a, &b, &c}, 0), 1);
    EXPECT_FALSE(b.is_set());
    EXPECT_TRUE(c.is_set());
    EXPECT_EQ(wait_any({&a, &b, &c}, 0), 2);
    EXPECT_EQ(wait_any({&a, &b, &c}, 0), 2);  // manual: stays set
    a.set();
    // Event c is still set at index 2, but a now comes before it.
    EXPECT_EQ(wait_any({&a, &b, &c}, 0), 0);
    EXPECT_EQ(wait_any({&c, &a}, 0), 0);  // the caller's order decides
}

TEST(WaitAny, TimesOutWhenNoneIsSet) {
    Event a(EventReset::Auto), b(EventReset::Manual);
    EXPECT_EQ(wait_any({&a, &b}, 0), kWaitTimeout);
    Stopwatch watch;
    EXPECT_EQ(wait_any({&a, &b}, 70), kWaitTimeout);
    EXPECT_GE(watch.ms(), 70);
    EXPECT_LT(watch.ms(), kGenerousMs);
}

TEST(WaitAny, WakesOnASetFromAnotherThread) {
    Event stop(EventReset::Manual), wake(EventReset::Auto);
    Stopwatch watch;  // started before the setter's sleep
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // The main thread waits without a time-out, so this set is what ends its wait.
        wake.set();
    });
    EXPECT_EQ(wait_any({&stop, &wake}, kInfinite), 1);
    EXPECT_GE(watch.ms(), 40);
    EXPECT_LT(watch.ms(), kGenerousMs);
    EXPECT_FALSE(wake.is_set());
    setter.join();
}

TEST(WaitAny, RejectsEmptyAndNullLists) {
    Event a(EventReset::Manual, true);
    EXPECT_EQ(wait_any(std::span<Event* const>(), kInfinite), kWaitFailed);
    // Event a is set and would answer with index 0, so kWaitFailed shows that a null entry spoils
    // the whole list, even behind an event that is ready.
    EXPECT_EQ(wait_any({&a, nullptr}, kInfinite), kWaitFailed);
}

TEST(WaitAny, SameEventTwiceIsTakenOnce) {
    Event a(EventReset::Auto, true);
    // The first of the two equal entries is reported and the single set is used up, so the second
    // call finds nothing.
    EXPECT_EQ(wait_any({&a, &a}, 0), 0);
    EXPECT_EQ(wait_any({&a, &a}, 0), kWaitTimeout);
}

// Two threads hand a turn back and forth through auto-reset events, each
// also listening to a shared quit event: a lost wake-up would stall a wait
// until its time-out.
TEST(WaitAny, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 2000;
    Event ping(EventReset::Auto), pong(EventReset::Auto), quit(EventReset::Manual);
    std::atomic<int> timeouts{0};
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Quit has index 0 and ping index 1, so any answer but 1 is counted as a lost turn.
            if (wait_any({&quit, &ping}, 5000) != 1) ++timeouts;
            // Set even after a failed wait, so that one lost turn does not stop the exchange and
            // the loops still end.
            pong.set();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ping.set();
        if (wait_any({&quit, &pong}, 5000) != 1) ++timeouts;
    }
    // If no turn was lost, the other thread has finished its last wait by now, so quit cannot
    // appear as an answer in its count.
    quit.set();
    other.join();
    EXPECT_EQ(timeouts.load(), 0);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CriticalSection cs;
    cs.enter();
    cs.enter();  // the owner enters again without deadlock
    // Starts as true, so a false below must have come from the other thread's attempt.
    bool other_got_it = true;
    // The attempt needs a thread of its own, since the owner would simply enter again. Joining at
    // once makes the plain bool readable here.
    std::thread([&] { other_got_it = cs.try_lock(); }).join();
    EXPECT_FALSE(other_got_it);
    cs.leave();
    std::thread([&] { other_got_it = cs.try_lock(); }).join();
    EXPECT_FALSE(other_got_it);  // still held once
    cs.leave();
    std::thread([&] {
        other_got_it = cs.try_lock();
        // The lock belongs to the thread that took it, so it is given back inside that thread,
        // before cs is destroyed.
        if (other_got_it) cs.unlock();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(CriticalSection, GuardsSharedCounter) {
    CriticalSection cs;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // Holding the lock twice shows that leaving the inner scope does not yet let the other
            // thread in. Two threads of 20000 rounds must then give exactly 40000; overlapping
            // increments could lose some.
            std::scoped_lock outer(cs);
            std::scoped_lock inner(cs);
            ++counter;
        }
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Semaphore, ReleaseFailsPastTheMaximum) {
    Semaphore s(1, 2);
    // Starts at a value the semaphore cannot hold here, so the 1 checked below must have been
    // written by release().
    std::uint32_t previous = 99;
    EXPECT_TRUE(s.release(1, &previous));
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(s.count(), 2u);
    // The count is already 2 of 2, so one more is refused and the count stays as it was.
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.count(), 2u);
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    // From a count of 0 two of the three would fit, but none are added.
    EXPECT_FALSE(s.release(3));  // all or nothing
    EXPECT_EQ(s.count(), 0u);
    // A release of nothing is refused, not treated as a success without effect.
    EXPECT_FALSE(s.release(0));
    EXPECT_TRUE(s.release(2));
    EXPECT_EQ(s.count(), 2u);
}

TEST(Semaphore, ConstructionKeepsCountWithinMaximum) {
    // The starting count of 40 is cut to the maximum of 32; below, a maximum of 0 is raised to 1.
    Semaphore over(40, 32);
    EXPECT_EQ(over.count(), 32u);
    Semaphore zero_max(0, 0);
    EXPECT_EQ(zero_max.maximum(), 1u);
}

TEST(Semaphore, WaitTimesOutAndWakesOnRelease) {
    Semaphore s(0, 32);
    Stopwatch watch;
    EXPECT_FALSE(s.wait(50));
    EXPECT_GE(watch.ms(), 50);

    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (s.wait(kInfinite)) ++taken;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // One call adds three counts, enough for all three waiters; one that has not blocked yet finds
    // its count waiting.
    EXPECT_TRUE(s.release(3));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken.load(), 3);
    // Zero shows that each successful wait took exactly one count.
    EXPECT_EQ(s.count(), 0u);
}

}  // namespace
}  // namespace platform
