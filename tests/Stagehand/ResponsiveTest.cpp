// The engine's other operations while a Process step on another thread
// waits for room in a full splitter ring or reads a slow disc, or while a
// start, jump or close is inside a splitter call that waits: each answers
// at once, a stop ends the step, a repositioning operation makes the step
// give up what it held, and nothing read is lost or doubled meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CriticalSection.h"
#include "EngineHarness.h"
#include "Signal.h"
#include "SyntheticVob.h"

using namespace stagehand;
using namespace stagehand_test;
using Clock = std::chrono::steady_clock;

namespace {

// A step may wait 500 ms for room; an operation that answers within a
// fifth of that did not wait behind it.
constexpr auto kPrompt = std::chrono::milliseconds(100);

// Two buttons, as a menu cell has them, so that the button operations do
// their whole work.
void two_buttons(PciFields& pci) {
    put16(pci.at(96), 1);
    pci.raw[110] = 1 << 4;
    pci.raw[113] = 2;
    pci.raw[116] = 2;
    put_button(pci, 0, 1, 100, 100, 199, 149, 0, 0, 2, 2, 0, 0x40);
    put_button(pci, 1, 0, 300, 100, 399, 149, 0, 0, 1, 1, 0, 0x50);
}

struct Operation {
    const char* name;
    std::function<void(IPresEngine&)> run;
};

// What the navigator calls from its caller's thread while its worker pumps.
std::vector<Operation> operations() {
    return {
        {"GetTime", [](IPresEngine& e) { std::int32_t ms = -1; EXPECT_EQ(e.GetTime(&ms), kOk); EXPECT_GE(ms, 0); }},
        {"GetSectorIndex", [](IPresEngine& e) { std::int32_t i = -1; EXPECT_EQ(e.GetSectorIndex(0, &i), kOk); EXPECT_GE(i, 0); }},
        {"GetSpeed", [](IPresEngine& e) { std::int32_t s = -1; EXPECT_EQ(e.GetSpeed(&s), kOk); EXPECT_EQ(s, kNormalSpeed); }},
        {"GetDisabledUOPs", [](IPresEngine& e) { std::int32_t out = -1; EXPECT_EQ(e.GetDisabledUOPs(8, &out), kOk); EXPECT_GE(out, 0); }},
        {"IsButtonValid", [](IPresEngine& e) { std::int32_t v = -1; EXPECT_EQ(e.IsButtonValid(1, &v), kOk); EXPECT_NE(v, -1); }},
        {"ButtonCommand", [](IPresEngine& e) { tagButtonRequest r{}; r.Kind = button::Select; r.Button = 2; r.CurrentButton = 1; e.ButtonCommand(&r); }},
        {"SelectButton", [](IPresEngine& e) { std::uint8_t command[8]{}; EXPECT_EQ(e.SelectButton(1, command), kOk); }},
        {"GetHighlight", [](IPresEngine& e) { tagButtonRequest r{}; r.In = 1; EXPECT_EQ(e.GetHighlight(&r), kOk); }},
        {"QueueAudioStream", [](IPresEngine& e) { EXPECT_EQ(e.QueueAudioStream(0, 1), kOk); }},
        {"QueueSubpictureStream", [](IPresEngine& e) { EXPECT_EQ(e.QueueSubpictureStream(1, 2), kOk); }},
        {"QueueDisplayMode", [](IPresEngine& e) { EXPECT_EQ(e.QueueDisplayMode(3), kOk); }},
        {"GetParameter", [](IPresEngine& e) { std::int32_t v = -1; EXPECT_EQ(e.GetParameter(stagehand::query::PendingError, &v), kOk); }},
        {"Control mute", [](IPresEngine& e) { std::int32_t on = 0; EXPECT_EQ(e.Control(stagehand::control::Mute, &on), kOk); }},
        {"Pause", [](IPresEngine& e) { EXPECT_EQ(e.Pause(), kOk); }},
        {"Resume", [](IPresEngine& e) { EXPECT_EQ(e.Resume(), kOk); }},
    };
}

// The navigator's worker: Process over and over until the cell is
// delivered or the test ends it (a StopNow ends a step in flight).
class Worker {
public:
    explicit Worker(IPresEngine* engine) : m_engine(engine), m_thread([this] { loop(); }) {}
    ~Worker() { finish(); }
    void finish() {
        if (!m_thread.joinable()) return;
        m_quit = true;
        m_engine->StopNow(1);
        m_thread.join();
    }
    bool delivered() const { return m_delivered; }
    bool inside() const { return m_inside; }
    std::uint64_t calls() const { return m_calls; }  // Process calls returned

private:
    void loop() {
        while (!m_quit && !m_delivered) {
            std::int32_t result = 0;
            m_inside = true;
            m_engine->Process(&result);
            m_inside = false;
            ++m_calls;
            if (result == kCellDelivered) m_delivered = true;
        }
    }

    IPresEngine* m_engine;
    std::atomic<bool> m_quit{false}, m_delivered{false}, m_inside{false};
    std::atomic<std::uint64_t> m_calls{0};
    std::thread m_thread;
};

// Runs each operation and asks that it answered promptly; `settle` puts
// the worker back into what it was doing (a pause ends a wait for room).
void expect_prompt(IPresEngine& engine, const std::function<void()>& settle) {
    std::chrono::microseconds slowest{0};
    const char* slowest_name = "";
    for (const Operation& op : operations()) {
        settle();
        auto before = Clock::now();
        op.run(engine);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before);
        EXPECT_LT(took, kPrompt) << op.name << " waited " << took.count() / 1000 << " ms";
        if (took >= slowest) {
            slowest = took;
            slowest_name = op.name;
        }
    }
    std::printf("slowest answer: %s, %lld us\n", slowest_name, static_cast<long long>(slowest.count()));
}

class StagehandResponsive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.ready()); }

    // A cell of 7 VOBUs of 100 sectors: more than the splitter's ring holds.
    void play_large_cell(const std::string& name) {
        if (cell.empty()) {
            cell = plain_vobus(7, 100, 0, &two_buttons);
            std::string path = temp_folder() + "/" + name;
            write_file(path, cell);
            r.add(path, 0, 699);
        }
        ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
        h.engine->Run();
    }
    std::vector<std::uint8_t> cell_bytes(std::size_t first, std::size_t count) const {
        std::vector<std::uint8_t> out;
        for (std::size_t i = first; i < first + count; ++i) out.insert(out.end(), cell[i].begin(), cell[i].end());
        return out;
    }
    // The splitter's ring full (nothing drains it) and the worker inside a
    // step that waits for room: it blocks on the ring's read index. A
    // paused engine's steps wait for nothing and return at once instead.
    void wait_until_blocked(const Worker& worker) {
        ASSERT_TRUE(eventually([&] { return h.sieve->room() < 2 * 2048 && worker.inside(); }));
        const std::uint64_t waits = platform::signal_blocked_waits(), calls = worker.calls();
        ASSERT_TRUE(eventually([&] { return platform::signal_blocked_waits() != waits || worker.calls() >= calls + 2; }));
    }

    EngineHarness h;
    Request r;
    std::vector<Sector> cell;
};

}  // namespace

TEST_F(StagehandResponsive, OperationsAnswerWhileAStepWaitsForRoom) {
    play_large_cell("full-ring.vob");
    Worker worker(h.engine);
    expect_prompt(*h.engine, [&] { wait_until_blocked(worker); });

    // A stop ends the waiting step at once: StopNow returns only once
    // Process has.
    wait_until_blocked(worker);
    auto before = Clock::now();
    EXPECT_EQ(h.engine->StopNow(1), kOk);
    EXPECT_LT(Clock::now() - before, kPrompt);
    EXPECT_FALSE(worker.delivered());
}

TEST(StagehandResponsiveDisc, OperationsAnswerWhileAStepReadsTheDisc) {
    auto spindle = platform::Library::load(std::string(STAGEHAND_DOUBLES) + "/spindle/Spindle.so");
    ASSERT_TRUE(spindle);
    spindle->function<void (*)(std::uint32_t)>("FakeSpindle_SetStatus")(0);
    auto read_time = spindle->function<void (*)(int)>("FakeSpindle_SetReadTime");
    ASSERT_TRUE(read_time);
    platform::CriticalSection lock;
    PresEngineParam param{0, &lock};
    EngineHarness disc(&param, true);
    ASSERT_TRUE(disc.ready());
    Request request;
    request.add("", 0, 9999);
    ASSERT_EQ(disc.engine->PlayItems(request.get()), kOk);
    disc.engine->Run();

    // Each read of up to 16 sectors takes 200 ms; a step makes several.
    read_time(200);
    auto reading = spindle->function<int (*)()>("FakeSpindle_Reading");
    ASSERT_TRUE(reading);
    {
        Worker worker(disc.engine);
        ASSERT_TRUE(eventually([&] { return worker.inside() && reading() > 0; }));
        expect_prompt(*disc.engine, [] {});
        read_time(0);
        auto before = Clock::now();
        worker.finish();
        // The read in flight ends the step; the cell's other 600 reads of
        // 200 ms are never made.
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    }
    read_time(0);
    // What the slow reads brought reached the ring in order.
    disc.sieve->drain();
    std::vector<std::uint8_t> got = disc.received();
    ASSERT_GE(got.size(), 32u * 2048);
    for (std::uint32_t i = 0; i < got.size() / 2048; ++i) ASSERT_EQ(video_tag(&got[i * 2048]), i) << "sector " << i;
}

// Operations that move or close the engine while the step waits: each
// gives the first sector delivered afterwards, or -1 when nothing may be.
struct Reposition {
    const char* name;
    std::function<std::int32_t(IPresEngine&)> run;
};

TEST_F(StagehandResponsive, ARepositionDuringTheWaitMakesTheStepGiveUp) {
    const Reposition cases[] = {
        {"JumpToSector", [](IPresEngine& e) { EXPECT_EQ(e.JumpToSector(600), kOk); return 600; }},
        // A closed splitter has no ring: the step must not write into it.
        {"Close", [](IPresEngine& e) { EXPECT_EQ(e.Close(), kOk); return -1; }},
        // Slow speed starts again at the last NAV pack read.
        {"SetSpeed slow", [](IPresEngine& e) {
             std::int32_t at = -1;
             EXPECT_EQ(e.GetSectorIndex(0, &at), kOk);
             EXPECT_EQ(e.SetSpeed(kSlowSpeed), kOk);
             return at;
         }},
    };
    for (const Reposition& c : cases) {
        SCOPED_TRACE(c.name);
        h.sieve->drain();
        h.clear_received();
        play_large_cell("reposition.vob");
        Worker worker(h.engine);
        wait_until_blocked(worker);
        // The splitter's ring holds sectors 0..510; the step holds 511 and
        // more, which the operation makes stale.
        const std::uint32_t written = h.sieve->record->WriteIndex;
        auto before = Clock::now();
        const std::int32_t first = c.run(*h.engine);
        EXPECT_LT(Clock::now() - before, kPrompt);
        if (first < 0) {
            // The step in flight returns, and the next finds nothing to do.
            const std::uint64_t calls = worker.calls();
            ASSERT_TRUE(eventually([&] { return worker.calls() >= calls + 2; }));
            worker.finish();
            EXPECT_EQ(h.sieve->record->WriteIndex, written);
            continue;
        }
        ASSERT_GE(first, 0);
        ASSERT_LT(first, 700);
        ASSERT_TRUE(eventually([&] {
            h.sieve->drain();
            return worker.delivered();
        }));
        h.sieve->drain();
        std::vector<std::uint8_t> want = cell_bytes(0, 511);
        std::vector<std::uint8_t> rest = cell_bytes(static_cast<std::size_t>(first), 700 - static_cast<std::size_t>(first));
        want.insert(want.end(), rest.begin(), rest.end());
        std::vector<std::uint8_t> got = h.received();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

TEST_F(StagehandResponsive, CellArrivesWholeWhileOtherOperationsRun) {
    play_large_cell("busy.vob");
    std::atomic<bool> quit{false};
    // The caller's thread polls as a player's panel does, and changes
    // streams and buttons, while the worker pumps and the splitter drains
    // slowly enough for the pump to wait for room now and then.
    std::thread caller([&] {
        const std::vector<Operation> ops = operations();
        for (std::size_t i = 0; !quit; ++i) {
            const Operation& op = ops[i % ops.size()];
            if (std::string(op.name) == "Pause") continue;  // the cell must play on
            op.run(*h.engine);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    {
        Worker worker(h.engine);
        EXPECT_TRUE(eventually([&] {
            h.sieve->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return worker.delivered();
        }));
    }
    quit = true;
    caller.join();
    h.sieve->drain();
    EXPECT_TRUE(h.received() == cell_bytes(0, 700));
}

namespace {

// An operation held inside a splitter call that waits (the double holds
// it at its gate), and how the test ends that call.
struct HeldCall {
    const char* name;
    std::int32_t gate;                                   // the splitter call that waits
    std::function<std::uint32_t(IPresEngine&, Request&)> run;
    bool ended_by_stop;                                  // else the call returns when the gate opens
    std::uint32_t result;                                // what the operation then answers
};

// Opens the splitter double's gate after a while unless told not to: an
// engine that keeps its lock across the held call would otherwise hold the
// test's own operations for ever, where it should fail it.
class GateOpener {
public:
    explicit GateOpener(FakeSieveState* sieve)
        : m_thread([this, sieve] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(3), [&] { return m_finished; })) sieve->open_gate();
          }) {}
    ~GateOpener() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace

// No engine lock is kept across a splitter call that waits: while a start
// waits for the last cell to play out, the navigator's exit waits for the
// same, a jump or Close waits for the splitter to stop, or a start waits in
// SP_Start, every other operation answers at once. A stop ends the waits
// for play-out.
TEST_F(StagehandResponsive, OperationsAnswerWhileASequenceIsInsideTheSplitter) {
    const HeldCall cases[] = {
        {"PlayItems waiting for the play-out", FakeSieveState::kCallWaitEnd,
         [](IPresEngine& e, Request& r) { return e.PlayItems(r.get()); }, true, kNotPlayedOut},
        {"Control 13 waiting for the play-out", FakeSieveState::kCallWaitEnd,
         [](IPresEngine& e, Request&) { return e.Control(stagehand::control::WaitPlayedOut, nullptr); }, true, kNotPlayedOut},
        {"JumpToSector stopping the splitter", FakeSieveState::kCallStop,
         [](IPresEngine& e, Request&) { return e.JumpToSector(0); }, false, kOk},
        {"Close stopping the splitter", FakeSieveState::kCallStop,
         [](IPresEngine& e, Request&) { return e.Close(); }, false, kOk},
        {"PlayItems starting the splitter", FakeSieveState::kCallStart,
         [](IPresEngine& e, Request& r) { return e.PlayItems(r.get()); }, false, kOk},
    };
    std::vector<Sector> small = plain_vobus(2, 20, 0, &two_buttons);
    const std::string path = temp_folder() + "/held.vob";
    write_file(path, small);
    r.add(path, 0, 39);
    for (const HeldCall& c : cases) {
        SCOPED_TRACE(c.name);
        h.sieve->reset();
        // A cell delivered whole: the next start waits for its play-out.
        ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
        h.engine->Run();
        ASSERT_EQ(h.run_cell(), kCellDelivered);

        h.sieve->close_gate(c.gate);
        std::atomic<std::uint32_t> answer{0xFFFFFFFF};
        std::thread held([&] { answer = c.run(*h.engine, r); });
        {
            GateOpener opener(h.sieve);
            ASSERT_TRUE(h.sieve->gate_holds_a_call());
            expect_prompt(*h.engine, [] {});
            auto before = Clock::now();
            if (c.ended_by_stop) {
                EXPECT_EQ(h.engine->StopNow(1), kOk);
                EXPECT_LT(Clock::now() - before, kPrompt);
            } else {
                h.sieve->open_gate();
            }
            held.join();
        }
        EXPECT_EQ(answer.load(), c.result);
    }
}
