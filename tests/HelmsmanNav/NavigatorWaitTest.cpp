// The navigator never waits for the engine's waits: operations answer while
// the worker's engine call is held (the pump waiting for room, a play
// request waiting for the last cell to play out, the exit's play-out), Stop
// and Close return at once, and the worker rests while nothing changes.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "NavigatorFixture.h"

namespace helmsman {
namespace {

using namespace std::chrono_literals;
using test::timed_ms;

// Generous bounds for a busy machine. An operation that waited for the
// held call would take the whole hold.
constexpr double kAnswerMs = 250;
constexpr double kCloseMs = 500;
constexpr int kHoldMs = 4000;

class NavigatorWaitTest : public test::NavigatorFixture {
protected:
    enum class Held { Pump, Play, PlayOut };

    // Brings the worker into the held engine call.
    void hold_worker(Held held) {
        ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
        switch (held) {
        case Held::Pump:
            play_title();
            {
                std::scoped_lock lock(engine->mutex);
                engine->process_hold_ms = kHoldMs;
            }
            break;
        case Held::Play: {
            std::scoped_lock lock(engine->mutex);
            engine->pump_calls = 1 << 30;
            engine->play_hold_ms = kHoldMs;  // the title's cell waits for the menu's play-out
        }
            ASSERT_EQ(nav->TitlePlay(1), 0u);
            break;
        case Held::PlayOut: {
            std::scoped_lock lock(engine->mutex);
            engine->buttons[1] = {0x30, 0x01, 0, 0, 0, 0, 0, 0};  // Exit: the play-out, then the close
            engine->playout_hold_ms = kHoldMs;
        }
            ASSERT_EQ(nav->ButtonActivate(), 0u);
            break;
        }
        ASSERT_TRUE(wait_for([&] { return engine->holding.load() > 0; }));
    }

    // Every operation of the table answers within the bound.
    void expect_answers(const std::string& state) {
        std::uint32_t n = 0, display = 0;
        std::int32_t i = 0;
        Helmsman::tagDvdTime time{};
        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            {"GetDomain", [&] { nav->GetDomain(&i); }},
            {"GetTitle", [&] { nav->GetTitle(&n); }},
            {"GetPartOfTitle", [&] { nav->GetPartOfTitle(&n); }},
            {"GetPosition", [&] { nav->GetPosition(&time); }},
            {"GetLength", [&] { nav->GetLength(&time); }},
            {"GetRate", [&] { nav->GetRate(&i); }},
            {"GetLastError", [&] { nav->GetLastError(); }},
            {"GetDisabledUOPs", [&] { nav->GetDisabledUOPs(&n); }},
            {"GetAudioStream", [&] { nav->GetAudioStream(&n); }},
            {"GetSubpictureStream", [&] { nav->GetSubpictureStream(&display, &n); }},
            {"GetIsStill", [&] { nav->GetIsStill(&i); }},
            {"GetNumberOfAngles", [&] { nav->GetNumberOfAngles(&n); }},
            {"AudioStreamChange", [&] { nav->AudioStreamChange(0); }},
            {"SubpictureStreamChange", [&] { nav->SubpictureStreamChange(1, 0); }},
            {"PauseOn", [&] { nav->PauseOn(); }},
            {"PauseOff", [&] { nav->PauseOff(); }},
        };
        for (const auto& [name, call] : operations) EXPECT_LT(timed_ms(call), kAnswerMs) << name << " " << state;
    }
};

TEST_F(NavigatorWaitTest, OperationsAnswerWhileTheWorkersEngineCallWaits) {
    const std::pair<Held, const char*> cases[] = {
        {Held::Pump, "while the pump waits for room"},
        {Held::Play, "while a play request waits for the last cell to play out"},
        {Held::PlayOut, "while the exit waits for the play-out"},
    };
    for (const auto& [held, state] : cases) {
        SCOPED_TRACE(state);
        engine->reset_script();
        start(test::fixtures() / "dvd" / "folder");
        hold_worker(held);
        expect_answers(state);
        EXPECT_GT(engine->holding.load(), 0) << "the call was still held while the operations answered";
        // Close ends the held call through the engine's stop.
        EXPECT_LT(timed_ms([&] { nav->Close(); }), kCloseMs) << state;
        destroy(nav);
        nav = nullptr;
    }
}

// The engine makes a speed or angle change in turn with a play request,
// which may wait for the last cell to play out: while the worker's play
// waits, such a change answers at once and the worker makes it after the
// play; a later change of the speed replaces one not yet made.
TEST_F(NavigatorWaitTest, SpeedAndAngleChangesDuringAPlayAnswerAtOnceAndFollowIt) {
    start(test::fixtures() / "dvd" / "folder");
    hold_worker(Held::Play);
    const std::pair<const char*, std::function<std::uint32_t()>> operations[] = {
        {"AngleChange", [&] { return nav->AngleChange(1); }},
        {"SetRate 500", [&] { return nav->SetRate(500); }},
        {"SetRate 0", [&] { return nav->SetRate(0); }},
    };
    for (const auto& [name, call] : operations) {
        std::uint32_t result = 1;
        EXPECT_LT(timed_ms([&] { result = call(); }), kAnswerMs) << name;
        EXPECT_EQ(result, 0u) << name;
    }
    EXPECT_GT(engine->holding_play.load(), 0) << "the play was still held while the changes answered";
    EXPECT_EQ(count_calls("SetAngle 0 request") + count_calls("SetSpeed 500") + count_calls("SetSpeed 0"), 0u);
    std::int32_t rate = -1;
    EXPECT_EQ(nav->GetRate(&rate), 0u);

    engine->release = true;  // the last cell has played out: the play goes on
    ASSERT_TRUE(wait_for([&] { return count_calls("SetAngle 0 request") == 1 && count_calls("SetSpeed 0") == 1; }));
    const auto calls = engine->calls_copy();
    const auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at("PlayItems"), at("SetAngle 0 request"));
    EXPECT_LT(at("SetAngle 0 request"), at("SetSpeed 0"));
    EXPECT_EQ(count_calls("SetSpeed 500"), 0u) << "replaced by the pause before it was made";
    std::uint32_t angle = 0;
    EXPECT_EQ(nav->GetAngle(&angle), 0u);
    EXPECT_EQ(angle, 1u);
    EXPECT_EQ(nav->GetRate(&rate), 0u);
    EXPECT_EQ(rate, 0);
}

// A title jump while the engine waits for the last cell to play out does
// not wait behind it: the engine is stopped, which ends that wait, and the
// jump's play is made at once.
TEST_F(NavigatorWaitTest, ATitleJumpOvertakesTheWaitForThePlayOut) {
    start(test::fixtures() / "dvd" / "folder");
    hold_worker(Held::Play);
    {
        std::scoped_lock lock(engine->mutex);
        engine->play_hold_ms = 0;  // only the play under way waits
    }
    const std::size_t before = plays();
    EXPECT_LT(timed_ms([&] { EXPECT_EQ(nav->TitlePlay(2), 0u); }), kAnswerMs);
    // Well before the held play would have let go.
    EXPECT_TRUE(wait_for([&] { return plays() == before + 1; }, std::chrono::milliseconds(kHoldMs / 2)));
    const auto calls = engine->calls_copy();
    const auto stop = std::find(calls.begin(), calls.end(), "StopNow");
    EXPECT_NE(stop, calls.end()) << "the wait was not ended";
    EXPECT_NE(std::find(stop, calls.end(), "PlayItems"), calls.end()) << "the jump's play came before the stop";
    std::uint32_t title = 0;
    EXPECT_TRUE(wait_for([&] { return nav->GetTitle(&title) == 0 && title == 2; }));
}

// A splitter that waits for a play-out the stopped chain never finishes:
// Stop must not ask for one.
TEST_F(NavigatorWaitTest, StopReturnsAtOnceAndAsksForNoPlayOut) {
    start(test::fixtures() / "dvd" / "folder");
    play_title();
    {
        std::scoped_lock lock(engine->mutex);
        engine->playout_hold_ms = kHoldMs;
        engine->playout_ignores_stop = true;
    }
    EXPECT_LT(timed_ms([&] { EXPECT_EQ(nav->Stop(), 0u); }), kCloseMs);
    EXPECT_EQ(count_calls("Control 13"), 0u);
    EXPECT_EQ(count_calls("Close"), 1u);
    EXPECT_EQ(domain(), 2);
    EXPECT_LT(timed_ms([&] { EXPECT_EQ(nav->GetLastError(), 0u); }), kAnswerMs);
    EXPECT_LT(timed_ms([&] { EXPECT_EQ(nav->Close(), 0u); }), kCloseMs);
    EXPECT_EQ(count_calls("Control 13"), 0u);
}

// The worker sleeps until an operation or the time of a still or a cell
// wakes it: it does not look again every few milliseconds.
TEST_F(NavigatorWaitTest, TheWorkerRestsWhileNothingChanges) {
    struct Case {
        const char* state;
        std::function<void()> reach;
    };
    const Case cases[] = {
        {"on the menu's endless still", [&] { ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; })); }},
        {"while a delivered cell plays out its time",
         [&] {
             ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
             {
                 std::scoped_lock lock(engine->mutex);
                 engine->pump_calls = 0;  // the first pump delivers the whole cell (1.4 s left to play)
             }
             // The clock stands still from here: the cell's time never runs out.
             platform::drive_clock(100000);
             ASSERT_EQ(nav->TitlePlay(1), 0u);
             ASSERT_TRUE(wait_for([&] { return plays() == 2 && count_calls("Run") >= 2; }));
         }},
        {"while paused",
         [&] {
             play_title();
             ASSERT_EQ(nav->PauseOn(), 0u);
             ASSERT_TRUE(wait_for([&] { return count_calls("Pause") == 1; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        engine->reset_script();
        start(test::fixtures() / "dvd" / "folder");
        c.reach();
        // At rest: the worker stops blocking and waking again and again.
        long before = test::worker_blocks();
        ASSERT_GE(before, 0);
        const bool resting = wait_for([&] {
            std::this_thread::sleep_for(100ms);
            const long now = test::worker_blocks();
            return std::exchange(before, now) == now;
        });
        EXPECT_TRUE(resting) << "the worker kept waking";
        const long rested = test::worker_blocks();
        std::this_thread::sleep_for(300ms);
        EXPECT_LE(test::worker_blocks() - rested, 2) << "wake-ups in 300 ms " << c.state;
        nav->Close();
        destroy(nav);
        nav = nullptr;
        platform::use_real_clock();
    }
}

}  // namespace
}  // namespace helmsman
