// The GOP budget: which picture types are decoded and how many are dropped.
#include <gtest/gtest.h>

#include <memory>

#include "DropBudget.h"

using orvex::pictor::BudgetInputs;
using orvex::pictor::LatenessGate;
using orvex::pictor::ComputeGopBudget;
using orvex::pictor::DropPolicy;
using orvex::pictor::GopBudget;

namespace {

struct BudgetCase {
    int tI, tP, tB, waiting;
    std::int64_t lateness;
    GopBudget expected;
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

// A GOP of 1 I, 4 P and 10 B pictures at 3003 ticks a frame has 500 ms.
TEST_P(Budget, FitsTheGopIntoItsDisplayTime) {
    const BudgetCase c = GetParam();
    BudgetInputs in{{1, 4, 10, 0}, 3003, c.tI, c.tP, c.tB, c.waiting, c.lateness};
    const GopBudget b = ComputeGopBudget(in);
    EXPECT_EQ(b.mode, c.expected.mode);
    EXPECT_EQ(b.decode, c.expected.decode);
    EXPECT_EQ(b.dropped, c.expected.dropped);
    EXPECT_EQ(b.ratio, c.expected.ratio);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Budget,
    ::testing::Values(BudgetCase{10, 10, 10, 4, 0, {0, 10, 0, 10000}},   // everything fits
                      BudgetCase{40, 30, 20, 4, 0, {0, 10, 0, 10000}},   // 160 + 200 fit
                      BudgetCase{40, 30, 50, 4, 0, {0, 6, 4, 150}},      // 6 B pictures of 10
                      BudgetCase{40, 30, 50, 2, 0, {0, 5, 5, 100}},      // few frames waiting: one more
                      BudgetCase{40, 30, 50, 8, 0, {0, 7, 3, 233}},      // many waiting: one fewer
                      BudgetCase{40, 30, 50, 4, 70, {0, 3, 7, 42}},      // late by more than two frames
                      BudgetCase{100, 120, 50, 4, 0, {1, 3, 1, 300}},    // only P fits partly
                      BudgetCase{600, 10, 10, 4, 0, {2, 1, 0, 10000}}));  // not even the I picture

// GOPs of other shapes, 3003 ticks a frame. A budget that decodes every
// picture of the GOP is kept whatever the display queue holds (the start
// of a play has nothing queued); lateness still drops pictures.
struct ShapeCase {
    const char* what;
    orvex::pictor::GopPictureCounts counts;
    int tI, tP, tB, waiting;
    std::int64_t lateness;
    GopBudget expected;
};

class GopShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GopShapes, KeepsAWholeGopThatFits) {
    const ShapeCase c = GetParam();
    BudgetInputs in{c.counts, 3003, c.tI, c.tP, c.tB, c.waiting, c.lateness};
    const GopBudget b = ComputeGopBudget(in);
    EXPECT_EQ(b.mode, c.expected.mode) << c.what;
    EXPECT_EQ(b.decode, c.expected.decode) << c.what;
    EXPECT_EQ(b.dropped, c.expected.dropped) << c.what;
    EXPECT_EQ(b.ratio, c.expected.ratio) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GopShapes,
    ::testing::Values(
        ShapeCase{"I and 17 P, 3:2 pulldown, nothing queued yet", {1, 17, 0, 9}, 10, 10, 10, 0, 0, {1, 17, 0, 10000}},
        ShapeCase{"I and 17 P, two queued", {1, 17, 0, 0}, 10, 10, 10, 2, 0, {1, 17, 0, 10000}},
        ShapeCase{"intra only, nothing queued", {1, 0, 0, 0}, 10, 10, 10, 0, 0, {2, 1, 0, 10000}},
        ShapeCase{"I, P and B, nothing queued", {1, 4, 10, 0}, 10, 10, 10, 0, 0, {0, 10, 0, 10000}},
        ShapeCase{"I and 17 P, late by more than two frames", {1, 17, 0, 0}, 10, 10, 10, 0, 70, {1, 14, 3, 466}},
        ShapeCase{"I and 17 P, P pictures too slow, nothing queued", {1, 17, 0, 0}, 10, 40, 10, 0, 0, {1, 13, 4, 325}},
        ShapeCase{"I and 17 P, P pictures too slow, many queued", {1, 17, 0, 0}, 10, 40, 10, 8, 0, {1, 15, 2, 750}}));

VmInterface* GopRecord(int i, int p, int b) {
    static auto record = std::make_unique<VmInterface>();
    record->GopWriteIndex.store(0);
    record->GopReadIndex.store(0);
    record->GopI[0] = i;
    record->GopP[0] = p;
    record->GopB[0] = b;
    record->GopRepeatFirstField[0] = 0;
    record->GopWriteIndex.store(1);
    return record.get();
}

TEST(DropPolicy, ScanSpeedsKeepOnlyIntraPictures) {
    DropPolicy policy;
    policy.OnGop(*GopRecord(1, 3, 8), false, 3600, 2000, 4, 0);
    EXPECT_FALSE(policy.Decide(1));
    EXPECT_TRUE(policy.Decide(2));
    EXPECT_TRUE(policy.Decide(3));
    EXPECT_FALSE(policy.Decide(4));  // D pictures are never dropped
}

TEST(DropPolicy, PicturesPredictedFromADroppedReferenceAreDropped) {
    DropPolicy policy;
    for (int i = 0; i < 5; ++i) policy.RecordDecodeTime(1, 10);
    for (int i = 0; i < 5; ++i) policy.RecordDecodeTime(2, 400);  // P pictures far too slow
    VmInterface* r = GopRecord(1, 4, 10);
    policy.OnGop(*r, false, 3600, 1000, 4, 0);
    EXPECT_EQ(policy.Budget().mode, 1);
    EXPECT_FALSE(policy.Decide(1));
    EXPECT_FALSE(policy.Decide(2));  // the budget's one P picture
    EXPECT_TRUE(policy.Decide(3));   // mode 1 drops every B
    EXPECT_TRUE(policy.Decide(2));   // past the budget
    EXPECT_TRUE(policy.Decide(2));   // its reference was dropped
    EXPECT_EQ(r->GopReadIndex.load(), 1u);
}

// Readings of the clock (at 90 ticks a millisecond) and of the decoder's
// input waits against wall time: lateness counts once a window of at least
// 200 ms saw the clock run no more than 1.5 times as fast as it runs by
// itself and the decoder never wait for its input, and not before.
TEST(LatenessGate, CountsOnlyAgainstARealTimeClockWithInputInHand) {
    struct Step {
        std::uint64_t wallMs;
        std::int64_t clockMs;
        std::int64_t ticksPerMs;
        std::uint64_t inputWaitMs;
        bool counts;
        const char* what;
    };
    const Step steps[] = {
        {1000, 5000, 90, 0, false, "first reading: nothing measured yet"},
        {1100, 5100, 90, 0, false, "a window not yet full"},
        {1200, 5200, 90, 0, true, "200 ms of clock in 200 ms"},
        {1300, 6000, 90, 0, true, "a burst, the window not yet full: the verdict stays"},
        {1400, 6000, 90, 0, false, "800 ms of clock in 200 ms"},
        {1900, 6500, 90, 0, true, "real time again"},
        {2100, 6900, 90, 0, false, "twice as fast"},
        {2600, 7525, 90, 0, true, "1.25 times as fast is real time with a coarse clock"},
        {3100, 8025, 90, 30, false, "the decoder waited 30 ms for its input"},
        {3600, 8525, 90, 30, true, "and then had it in hand"},
        {3620, 2000, 90, 30, true, "set back: a new window, the verdict stays"},
        {3820, 2000, 0, 30, true, "a clock that stands by itself (pause) and stands"},
    };
    LatenessGate gate;
    for (const Step& s : steps)
        EXPECT_EQ(gate.Counts(s.wallMs, s.clockMs * 90, s.ticksPerMs, s.inputWaitMs), s.counts) << s.what;
}

}  // namespace
