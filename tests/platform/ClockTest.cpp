// The millisecond clock: wrap arithmetic, real time, driven time.
#include <gtest/gtest.h>

#include <thread>

#include "Clock.h"
#include "Elapsed.h"
#include "Thread.h"

namespace platform {
namespace {

TEST(Clock, DifferencesStayRightAcrossTheWrap) {
    struct Case {
        std::uint32_t earlier, now, elapsed;
    };
    // Unsigned subtraction carries the result over the wrap: 0x10 - 0xFFFFFFF0 is 0x20 modulo
    // 2^32. A difference of a full lap would be indistinguishable from 0.
    const Case cases[] = {
        {100, 250, 150},
        {0xFFFFFFF0u, 0x00000010u, 0x20},
        {0xFFFFFFFFu, 0x00000000u, 1},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},  // a full lap less one
        {5, 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(elapsed_ms(c.earlier, c.now), c.elapsed) << c.earlier << " " << c.now;
}

TEST(Clock, DeadlinesAreReachedAcrossTheWrap) {
    struct Case {
        std::uint32_t now, deadline;
        bool reached;
    };
    // A plain now >= deadline would get the third and fifth rows wrong. Taken modulo 2^32, now -
    // deadline is 0x15 in the fifth row, a small step past the deadline, but 0xFFFFFFE0 in the
    // third, which counts as still 0x20 short.
    const Case cases[] = {
        {1000, 1000, true},
        {999, 1000, false},
        {0xFFFFFFF0u, 0x00000010u, false},  // deadline past the wrap, not yet reached
        {0x00000011u, 0x00000010u, true},   // reached after the wrap
        {0x00000005u, 0xFFFFFFF0u, true},   // deadline before the wrap, now after it
        {0xFFFFFFF0u, 0xFFFFFFF5u, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tick_reached(c.now, c.deadline), c.reached) << c.now << " " << c.deadline;
}

TEST(Clock, RealTimeIsMonotonicAndAdvances) {
    // Driving the clock affects the whole process, so a test that left it driven would make the
    // sleep below meaningless.
    ASSERT_FALSE(clock_is_driven());
    const std::uint64_t start = tick_ms64();
    const std::uint32_t start32 = tick_ms();
    std::uint64_t last = start;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = tick_ms64();
        // Equal readings are allowed, since many passes of this loop fit into one millisecond.
        ASSERT_GE(now, last);
        last = now;
    }
    sleep_ms(30);
    EXPECT_GE(tick_ms64() - start, 30u);
    EXPECT_LT(tick_ms64() - start, static_cast<std::uint64_t>(platform_test::kGenerousMs));
    EXPECT_GE(elapsed_ms(start32, tick_ms()), 30u);
}

TEST(Clock, DrivenClockWrapsLikeA32BitCounter) {
    {
        // The inner block matters: real time returns when this object is destroyed, which the
        // checks after the block rely on.
        ScopedDrivenClock driven(0xFFFFFFF0u);
        EXPECT_TRUE(clock_is_driven());
        const std::uint32_t start = tick_ms();
        EXPECT_EQ(start, 0xFFFFFFF0u);
        sleep_ms(5);
        EXPECT_EQ(tick_ms(), start);  // stands still while driven

        // 0xFFFFFFF0 + 0x20 is 0x100000010: the 64-bit reading keeps the carry, the 32-bit one
        // keeps 0x10.
        advance_clock(0x20);
        EXPECT_EQ(tick_ms64(), 0x100000010u);
        EXPECT_EQ(tick_ms(), 0x10u);
        EXPECT_EQ(elapsed_ms(start, tick_ms()), 0x20u);
        // Both deadlines wrap as well: start + 0x18 is 0x08, passed 8 ms ago, and start + 0x28 is
        // 0x18, still 8 ms away.
        EXPECT_TRUE(tick_reached(tick_ms(), start + 0x18));
        EXPECT_FALSE(tick_reached(tick_ms(), start + 0x28));

        // Every thread reads the driven time.
        std::uint64_t seen = 0;
        std::thread([&] { seen = tick_ms64(); }).join();
        EXPECT_EQ(seen, 0x100000010u);

        // Driven time may be set backwards, here from beyond the wrap down to 42.
        drive_clock(42);
        EXPECT_EQ(tick_ms64(), 42u);
    }
    EXPECT_FALSE(clock_is_driven());
    EXPECT_GT(tick_ms64(), 42u);  // real time again
}

TEST(Clock, AdvanceStartsFromTheCurrentReading) {
    const std::uint64_t before = tick_ms64();
    // Advancing a real clock turns it into a driven one that starts at the current reading. The
    // upper bound leaves room for real time that passes between the first reading and this call.
    advance_clock(1000);
    const std::uint64_t driven = tick_ms64();
    // Without this the clock would stay driven for the tests that follow in the same process.
    use_real_clock();
    EXPECT_GE(driven, before + 1000);
    EXPECT_LT(driven, before + 1000 + platform_test::kGenerousMs);
}

}  // namespace
}  // namespace platform
