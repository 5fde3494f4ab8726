// The step machine on the driven clock: waits and time-outs pass without
// real sleeping; a wait or a time-out with nothing to follow rests the
// worker until the user moves.
#include <gtest/gtest.h>

#include "Clock.h"
#include "IVideoCdNavigator.h"
#include "PlaySequencer.h"
#include "PsdBuilder.h"

namespace cdpilot {
namespace {

using test::PsdBuilder;

class SequencerTest : public ::testing::Test {
protected:
    platform::ScopedDrivenClock clock{1'000'000};

    // Steps until the sequencer asks for an item; fails after a few idle steps.
    PlayItem next_item(PlaySequencer& seq) {
        for (int i = 0; i < 4; ++i)
            if (seq.step() == StepAnswer::StartItem) return seq.item();
        ADD_FAILURE() << "no item started; state " << static_cast<int>(seq.state());
        return {};
    }
};

TEST_F(SequencerTest, PlayListWaitsAfterEachItemThenFollowsNext) {
    PsdBuilder b;
    b.play({2, 1000, 100}, /*wait*/ 2, /*next*/ 5);
    ASSERT_EQ(b.align(), 3);
    b.play({7}, 0);  // at offset 3: not the next list
    ASSERT_EQ(b.align(), 5);
    b.play({9}, 0);  // the next list
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);

    const PlayItem expected[] = {{kVcdItemTrack, 0}, {kVcdItemSegment, 0}, {kVcdItemEntry, 0}};
    for (const auto& item : expected) {
        EXPECT_EQ(next_item(seq), item);
        EXPECT_EQ(seq.step(), StepAnswer::Pump);
        EXPECT_EQ(seq.rest_ms(), 0u);
        seq.item_ended();
        EXPECT_EQ(seq.state(), StepState::PlayListWait);
        EXPECT_EQ(seq.rest_ms(), 2000u);
        EXPECT_EQ(seq.step(), StepAnswer::Nothing);
        platform::advance_clock(1999);
        EXPECT_EQ(seq.step(), StepAnswer::Nothing);
        EXPECT_EQ(seq.rest_ms(), 1u);
        platform::advance_clock(1);
    }
    EXPECT_EQ(next_item(seq), (PlayItem{kVcdItemTrack, 7}));
}

TEST_F(SequencerTest, NothingFollowsTheLastItem_TheWorkerRests) {
    PsdBuilder b;
    b.play({2}, 0);  // no next list
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);
    next_item(seq);
    seq.item_ended();
    EXPECT_EQ(seq.rest_ms(), 0u);  // a wait of 0 s is over at once
    EXPECT_EQ(seq.step(), StepAnswer::Nothing);
    EXPECT_EQ(seq.state(), StepState::Idle);
    EXPECT_EQ(seq.rest_ms(), platform::kInfinite);
    platform::advance_clock(3'600'000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(seq.step(), StepAnswer::Nothing);
    EXPECT_EQ(seq.rest_ms(), platform::kInfinite);
    ASSERT_NE(ctx.play_list(), nullptr);  // still at the end of its list
}

TEST_F(SequencerTest, InfiniteWaitWaitsForTheUser) {
    PsdBuilder b;
    b.play({2, 3}, 255, 0);
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);
    next_item(seq);
    seq.item_ended();
    EXPECT_EQ(seq.rest_ms(), platform::kInfinite);
    platform::advance_clock(3'600'000);
    EXPECT_EQ(seq.step(), StepAnswer::Nothing);
    EXPECT_EQ(seq.rest_ms(), platform::kInfinite);
    ASSERT_TRUE(ctx.go_next());  // the user moves on
    seq.restart();
    EXPECT_EQ(next_item(seq), (PlayItem{kVcdItemTrack, 0}));
}

TEST_F(SequencerTest, SelectionLoopsItsItemThenTimesOutAfterAtLeastTwoSeconds) {
    PsdBuilder b;
    const std::uint16_t target = 8;
    b.selection({.timeout = target, .wait_code = 1, .loop = 2, .item = 1001, .selections = {target}});
    ASSERT_LE(b.align(), target);
    while (b.align() < target) b.put(0);
    b.play({5}, 0);
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);

    EXPECT_EQ(next_item(seq), (PlayItem{kVcdItemSegment, 1}));
    EXPECT_EQ(seq.loop_counter(), 2);
    seq.item_ended();  // the first of two plays
    EXPECT_EQ(seq.step(), StepAnswer::StartItem);
    EXPECT_EQ(seq.item(), (PlayItem{kVcdItemSegment, 1}));
    seq.item_ended();
    EXPECT_EQ(seq.state(), StepState::SelectionWait);
    EXPECT_EQ(seq.rest_ms(), 2000u);  // wait code 1 waits 2 s
    platform::advance_clock(1999);
    EXPECT_EQ(seq.step(), StepAnswer::Nothing);
    ASSERT_NE(ctx.selection_list(), nullptr);
    platform::advance_clock(1);
    EXPECT_EQ(next_item(seq), (PlayItem{kVcdItemTrack, 3}));
    EXPECT_NE(ctx.play_list(), nullptr);
}

TEST_F(SequencerTest, TimeOutWithoutTargetRests) {
    PsdBuilder b;
    b.selection({.timeout = kFirstNonList, .wait_code = 5, .selections = {0}});
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);
    next_item(seq);
    seq.item_ended();
    platform::advance_clock(5000);
    EXPECT_EQ(seq.step(), StepAnswer::Nothing);
    EXPECT_EQ(seq.state(), StepState::Idle);
    EXPECT_EQ(seq.rest_ms(), platform::kInfinite);
    EXPECT_FALSE(seq.timer_active());
}

TEST_F(SequencerTest, RandomTimeOutPicksOneOfTheSelections) {
    PsdBuilder b;
    b.selection({.base = 3, .timeout = kNoList, .wait_code = 2, .selections = {4, 6}});
    b.align();
    while (b.align() < 4) b.put(0);
    b.play({10}, 0);
    while (b.align() < 6) b.put(0);
    b.play({11}, 0);
    PsdContext ctx(b.bytes, 8);
    PlaySequencer seq(ctx);
    next_item(seq);
    seq.item_ended();
    platform::advance_clock(2000);
    const PlayItem item = next_item(seq);
    EXPECT_TRUE(item == (PlayItem{kVcdItemTrack, 8}) || item == (PlayItem{kVcdItemTrack, 9}));
}

TEST(PsdMoves, NumbersDefaultsAndTheSavedSelection) {
    PsdBuilder b;
    b.selection({.base = 1, .previous = 12, .default_offset = kMultiDefault, .item = 101, .selections = {4, 6, 8}});
    while (b.align() < 4) b.put(0);
    b.play({10}, 0, kNoList, kNoList, 0);
    while (b.align() < 6) b.put(0);
    b.play({11}, 0, kNoList, kNoList, 0);
    while (b.align() < 8) b.put(0);
    b.play({12}, 0, kNoList, kNoList, 0);
    PsdContext ctx(b.bytes, 8);

    EXPECT_FALSE(ctx.select_number(3));  // number 4: outside 1..3
    ASSERT_NE(ctx.selection_list(), nullptr);
    EXPECT_FALSE(ctx.go_previous());     // offset 12 holds no list
    ASSERT_TRUE(ctx.go_default());       // entry 1 playing: selection 2
    EXPECT_EQ(ctx.item_at(0), (PlayItem{kVcdItemTrack, 9}));
    ASSERT_TRUE(ctx.go_return());
    ASSERT_TRUE(ctx.select_number(0));
    EXPECT_EQ(ctx.item_at(0), (PlayItem{kVcdItemTrack, 8}));
    // From the play list, numbers still choose from the menu seen last.
    ASSERT_TRUE(ctx.select_number(2));
    EXPECT_EQ(ctx.item_at(0), (PlayItem{kVcdItemTrack, 10}));
    EXPECT_FALSE(ctx.select_at(1, 1));  // a play list has no areas
}

}  // namespace
}  // namespace cdpilot
