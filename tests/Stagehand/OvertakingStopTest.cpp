// A StopNow that comes while a start is inside a splitter call (the splitter
// double holds the call at its gate): the start gives up without starting
// the splitter on the ring the stop's flush empties, and the flush never
// comes between the start's last look at the stop and its SP_Start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "EngineHarness.h"
#include "SyntheticVob.h"

using namespace stagehand;
using namespace stagehand_test;

namespace {

class StagehandOvertakingStop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.ready());
        const std::string path = temp_folder() + "/overtaken.vob";
        write_file(path, plain_vobus(2, 20, 0));
        r.add(path, 0, 39);
    }
    std::size_t flushes() { return h.sieve->calls_of(FakeSieveState::kCallFlush).size(); }

    EngineHarness h;
    Request r;
};

// Opens the gate before the test's threads are joined, whatever happened.
struct GateOpenedAtEnd {
    FakeSieveState* sieve;
    ~GateOpenedAtEnd() { sieve->open_gate(); }
};

}  // namespace

// The stop comes while the start stops the splitter: the start finds the
// stop when SP_Stop returns and ends with kNotPlayedOut (the navigator takes
// it for "not played"), and SP_Start is never called on an empty ring.
TEST_F(StagehandOvertakingStop, AStopDuringAStartLeavesTheSplitterUnstarted) {
    h.sieve->close_gate(FakeSieveState::kCallStop);
    std::atomic<std::uint32_t> started{0xFFFFFFFF};
    {
        std::jthread starter([&] { started = h.engine->PlayItems(r.get()); });
        std::jthread stopper;
        GateOpenedAtEnd opener{h.sieve};
        ASSERT_TRUE(h.sieve->gate_holds_a_call());
        stopper = std::jthread([&] { h.engine->StopNow(1); });
        ASSERT_TRUE(eventually([&] { return flushes() == 1; }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(started.load(), kNotPlayedOut);
    EXPECT_TRUE(h.sieve->calls_of(FakeSieveState::kCallStart).empty());

    // The engine starts the next cell as ever, on a primed ring.
    h.sieve->reset();
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    ASSERT_EQ(h.sieve->start_fill.size(), 1u);
    EXPECT_GT(h.sieve->start_fill[0], 0u);
}

// The stop comes while the start is in SP_Start: its flush waits until
// SP_Start has returned, so the splitter is stopped afterwards rather than
// started on a flushed ring.
TEST_F(StagehandOvertakingStop, AStopFlushesOnlyAfterTheStartsSplitterStart) {
    h.sieve->close_gate(FakeSieveState::kCallStart);
    std::atomic<std::uint32_t> started{0xFFFFFFFF};
    {
        std::jthread starter([&] { started = h.engine->PlayItems(r.get()); });
        std::jthread stopper;
        GateOpenedAtEnd opener{h.sieve};
        ASSERT_TRUE(h.sieve->gate_holds_a_call());
        ASSERT_EQ(h.sieve->start_fill.size(), 1u);
        EXPECT_GT(h.sieve->start_fill[0], 0u);
        stopper = std::jthread([&] { h.engine->StopNow(1); });
        // No flush while SP_Start is held (a generous look: a flush that
        // did not wait would come at once).
        EXPECT_FALSE(eventually([&] { return flushes() != 0; }, std::chrono::milliseconds(300)));
    }
    EXPECT_EQ(flushes(), 1u);
    EXPECT_EQ(started.load(), kNotPlayedOut);
}
