// Threads: suspended start, resume, cooperative stop, join, names, priority.
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Elapsed.h"
#include "Event.h"
#include "Thread.h"
#include "WaitUntil.h"

namespace platform {
namespace {

using platform_test::kGenerousMs;
using platform_test::Stopwatch;

// Takes threads through their life, from a suspended or immediate start over stop requests to
// join, destruction or detachment, and observes them through variables the bodies write. Atomics
// are used where the test looks while the body may still run; plain variables are read after
// join(). Loops that wait for a body to make progress give up after kGenerousMs, so a thread that
// never starts fails a check there instead of spinning for ever. Bodies capture locals by
// reference, so those locals must outlive the thread.
bool wait_for(const std::atomic<bool>& flag) {
    return orvex_test::wait_until([&] { return flag.load(); }, std::chrono::milliseconds(kGenerousMs));
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    Thread t("suspended", [&](std::stop_token) { ran = true; }, /*suspended=*/true);
    // Gives a body that started too early the time to show itself; without the pause the check
    // could pass just because the thread was slow.
    sleep_ms(50);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(t.finished());
    t.resume();
    t.join();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(t.finished());
    t.join();  // idempotent
    t.resume();  // no effect once running
}

TEST(Thread, NeverResumedThreadEndsWithoutRunningItsBody) {
    std::atomic<bool> ran{false};
    Stopwatch watch;
    {
        // The end of this scope destroys a thread that is still suspended, so the destructor must
        // release it without a resume() and without entering the body.
        Thread t("never", [&](std::stop_token) { ran = true; }, /*suspended=*/true);
    }
    EXPECT_FALSE(ran.load());
    EXPECT_LT(watch.ms(), kGenerousMs);
}

TEST(Thread, StopTokenEndsTheBodyAndJoinWaitsForIt) {
    std::atomic<int> loops{0};
    Thread t("worker", [&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            ++loops;
            sleep_ms(1);
        }
    });
    // The body may not have run yet on a loaded machine: wait until it has
    // looped once, so the stop is seen by a running body.
    Stopwatch watch;
    while (loops.load() == 0 && watch.ms() < kGenerousMs) sleep_ms(1);
    ASSERT_GT(loops.load(), 0);
    EXPECT_FALSE(t.finished());
    t.request_stop();
    t.join();
    EXPECT_TRUE(t.finished());
    EXPECT_GT(loops.load(), 0);
}

TEST(Thread, DestructorRequestsStopAndJoins) {
    std::atomic<bool> body_returned{false};
    {
        Thread t("worker", [&](std::stop_token stop) {
            // Nothing sets this event, so each wait is a 2 ms pause between looks at the stop
            // token.
            Event never(EventReset::Manual);
            while (!stop.stop_requested()) never.wait(2);
            // Set as the last act of the body, so finding it true after the scope shows that the
            // destructor waited for the body to return.
            body_returned = true;
        });
        sleep_ms(10);
    }
    EXPECT_TRUE(body_returned.load());
}

TEST(Thread, OwnerEventCanStopTheBody) {
    // The engines' pattern: the worker waits on {quit, wake} with a time-out.
    Event quit(EventReset::Manual), wake(EventReset::Auto);
    std::atomic<int> steps{0};
    // Index 0 is quit. A wake (1) and a time-out both count as a step, which is why the final
    // check asks for at least one.
    Thread t("engine worker", [&](std::stop_token) {
        while (wait_any({&quit, &wake}, 500) != 0) ++steps;
    });
    wake.set();
    Stopwatch watch;
    while (steps.load() == 0 && watch.ms() < kGenerousMs) sleep_ms(1);
    // The body ignores its stop token, so quit has to be set before join() or the join would never
    // return.
    quit.set();
    t.join();
    EXPECT_GE(steps.load(), 1);
}

TEST(Thread, CarriesItsNameCutToFifteenBytes) {
    std::string seen;
    Thread t("a-very-long-thread-name", [&](std::stop_token) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    t.join();
    // Linux allows 16 bytes for a thread name including the terminating NUL, so 15 characters
    // remain; name() still returns the full text.
    EXPECT_EQ(seen, "a-very-long-thr");
    EXPECT_EQ(t.name(), "a-very-long-thread-name");
}

TEST(Thread, KnowsWhenCalledOnItself) {
    std::atomic<bool> inside{false};
    std::unique_ptr<Thread> t;
    // Created suspended because the body reads t: it must not run before make_unique has returned
    // and t has been assigned.
    t = std::make_unique<Thread>("self", [&](std::stop_token) { inside = t->on_this_thread(); }, true);
    t->resume();
    t->join();
    EXPECT_TRUE(inside.load());
    EXPECT_FALSE(t->on_this_thread());
}

TEST(Thread, PriorityIsAHintThatNormalRestores) {
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    std::atomic<int> tid{0};
    std::atomic<bool> done{false};
    Thread t("prio", [&](std::stop_token stop) {
        // getpriority() needs the kernel's thread id, not a pthread_t. Zero is no valid id, so it
        // can mean that the body has not reported yet.
        tid = static_cast<int>(syscall(SYS_gettid));
        while (!stop.stop_requested()) sleep_ms(1);
        done = true;
    }, true);
    t.set_priority(ThreadPriority::Highest);  // before start: applied as it starts
    t.resume();
    Stopwatch watch;
    while (tid.load() == 0 && watch.ms() < kGenerousMs) sleep_ms(1);
    ASSERT_NE(tid.load(), 0);
    // Linux keeps the nice value per thread, and a lower one means a higher priority. From a base
    // of 0 the raised value is -10; from -15 it stops at the floor of -20.
    const int raised = getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load()));
    // Without privileges the hint is dropped; with them it takes effect.
    EXPECT_TRUE(raised == base || raised == std::max(base - 10, -20)) << raised;
    t.set_priority(ThreadPriority::Normal);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), base);
    t.request_stop();
    t.join();
    EXPECT_TRUE(done.load());
}

TEST(Thread, BodyMayDestroyItsOwnThreadObject) {
    std::atomic<bool> destroyed{false};
    std::unique_ptr<Thread> owner;
    // The suspended start ensures that owner holds the object before the body resets it.
    owner = std::make_unique<Thread>("self-destroy", [&](std::stop_token) {
        owner.reset();  // detaches instead of joining itself
        destroyed = true;
    }, true);
    owner->resume();
    // The owner is empty by then and offers nothing to join, so the flag is the sign that the body
    // went on past the destruction.
    ASSERT_TRUE(wait_for(destroyed));
    sleep_ms(20);  // let the detached thread finish
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
    Stopwatch watch;
    sleep_ms(30);
    EXPECT_GE(watch.ms(), 30);
    EXPECT_LT(watch.ms(), kGenerousMs);
    sleep_ms(0);  // yields
}

}  // namespace
}  // namespace platform
