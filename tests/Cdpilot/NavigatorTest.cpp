// The navigator and its worker against the recording presenter, on the
// vcdimager images and the driven clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "ByteSwap.h"
#include "Cdpilot.h"
#include "FolderDisc.h"
#include "PsdBuilder.h"
#include "Clock.h"
#include "Library.h"
#include "Message.h"
#include "Navigator.h"
#include "OracleSupport.h"
#include "PresenterDouble.h"
#include "WaitUntil.h"

namespace cdpilot {
namespace {

using namespace std::chrono_literals;

using orvex_test::wait_until;

// Runs a real navigator, with its own worker thread, against a presenter double that logs its
// calls as text. Tests steer the double through state, wait for log lines or worker states, and
// move time by hand. A test's navigator is a local, so it is gone before the clock and the library
// declared here are destroyed.
class NavigatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::bind_fixture_drives();
        // Puts the double's folder on the search path before a navigator exists, so that a library
        // looked up by name is found there.
        platform::set_library_search_path({CDPILOT_DOUBLE_DIR});
    }
    static void TearDownTestSuite() { platform::set_library_search_path({}); }

    void SetUp() override {
        if (!std::filesystem::exists(test::fixture("vcdnav/pbc.cue"))) GTEST_SKIP() << "run tools/fixtures/vcdnav.sh";
        m_double = platform::Library::load(std::string(CDPILOT_DOUBLE_DIR) + "/Cdstage");
        // A failed assert here keeps the test body from running, so the tests can use state
        // without checking it for null.
        ASSERT_TRUE(m_double);
        state = m_double->function<PresenterDoubleStateFn>("PresenterDouble_State")();
        // The state belongs to the library and not to this object, so settings and log lines of an
        // earlier test are cleared first.
        state->reset();
    }

    // Creating the navigator is enough to start playback: the tests wait for the first item
    // without calling Play.
    std::unique_ptr<VideoCdNavigator> make(char drive) {
        Cdpilot::tagCreateParam param{{drive, ':', '\\', 'V', 'C', 'D', 0}};
        auto nav = std::make_unique<VideoCdNavigator>(&param);
        EXPECT_EQ(nav->GetLastError(), 0u);
        return nav;
    }

    // The worker appends to the log from its own thread, so the lock is held for a copy, which
    // callers can then search at leisure.
    std::vector<std::string> calls() {
        std::scoped_lock lock(state->mutex);
        return state->calls;
    }
    // Keeps the log lines of item starts without their "Open " prefix. What is left reads path,
    // first sector, end sector, mode, as in "P:\\SEGMENT\\ITEM0001.DAT 0 150 4".
    std::vector<std::string> opens() {
        std::vector<std::string> out;
        for (const auto& c : calls())
            if (c.rfind("Open ", 0) == 0) out.push_back(c.substr(5));
        return out;
    }
    // Succeeds once at least the given number of starts match, so it cannot show that there were
    // no more; tests that need an exact number compare opens().size() afterwards. A trailing space
    // in the prefix closes the start sector, so that "0 " is matched whole.
    bool opened(const std::string& prefix, std::size_t times = 1) {
        return wait_until([&] {
            std::size_t n = 0;
            for (const auto& o : opens()) n += o.rfind(prefix, 0) == 0;
            return n >= times;
        });
    }
    // This polls, so a state the worker merely passes through may be missed. Waits hold still
    // because the driven clock moves on advance_clock alone.
    bool reaches(VideoCdNavigator& nav, StepState s) {
        return wait_until([&] { return nav.step_state() == s; });
    }

    // Real time does not end a wait in these tests; a test has to call advance_clock and then
    // wake() so that the worker looks at the clock again.
    platform::ScopedDrivenClock clock{5'000'000};
    std::unique_ptr<platform::Library> m_double;
    PresenterDoubleState* state = nullptr;
};

TEST_F(NavigatorTest, PlaysThePlaySequenceWithWaitsAndTimeOuts) {
    auto nav = make('P');
    ASSERT_EQ(nav->disc_type(), DiscType::PlaySequence);
    // The menu's still (PAL still: presenter mode 4) plays twice (loop 2),
    // then the selection waits 3 s for a choice.
    ASSERT_TRUE(opened("P:\\SEGMENT\\ITEM0001.DAT 0 150 4", 2));
    ASSERT_TRUE(reaches(*nav, StepState::SelectionWait));
    EXPECT_EQ(opens().size(), 2u);
    EXPECT_GT(nav->rest_ms(), 0u);
    // The wait is 3000 ms, so one millisecond short of it must leave the selection standing and
    // the next one must end it.
    platform::advance_clock(2999);
    nav->wake();
    EXPECT_EQ(nav->step_state(), StepState::SelectionWait);
    platform::advance_clock(1);
    nav->wake();
    // The time-out plays all twelve sequences (PAL motion: mode 3), then
    // the next list: sequences 2 and 11 with 5 s after each.
    ASSERT_TRUE(opened("P:\\MPEGAV\\AVSEQ12.DAT 0 "));
    // Sequence 2 has already played once among the twelve, so its second start is the one that
    // belongs to the next list.
    ASSERT_TRUE(opened("P:\\MPEGAV\\AVSEQ02.DAT", 2));
    ASSERT_TRUE(reaches(*nav, StepState::PlayListWait));
    platform::advance_clock(5000);
    nav->wake();
    // Waiting for the new item first matters: the worker may still be in the PlayListWait after
    // sequence 2, and reaches() would take that old wait for the new one.
    ASSERT_TRUE(opened("P:\\MPEGAV\\AVSEQ11.DAT", 2));
    ASSERT_TRUE(reaches(*nav, StepState::PlayListWait));
    platform::advance_clock(5000);
    nav->wake();
    // Its next list is an end list: the worker rests until the user moves.
    ASSERT_TRUE(reaches(*nav, StepState::Idle)) << static_cast<int>(nav->step_state()) << " " << opens().back();
    EXPECT_EQ(nav->rest_ms(), platform::kInfinite);
    const auto all = opens();
    ASSERT_EQ(all.size(), 2u + 12u + 2u);
    // The first two starts are the menu's, so sequence t sits at index 1 + t: sequence 1 at 2 and
    // sequence 12 at 13. The two starts of the last list follow at 14 and 15.
    for (int t = 1; t <= 12; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "AVSEQ%02d.DAT 0 ", t);
        EXPECT_NE(all[1 + t].find(name), std::string::npos) << all[1 + t];
        EXPECT_EQ(all[1 + t].substr(all[1 + t].size() - 2), " 3");
    }
    std::int32_t value = -1;
    nav->GetParam(kVcdParamCurrentTrack, &value);
    // Tracks are reported counting from 1, and the last item played was sequence 11.
    EXPECT_EQ(value, 11);
    nav->GetParam(kVcdParamTrackCount, &value);
    EXPECT_EQ(value, 12);
    nav->GetParam(kVcdParamIsPal, &value);
    EXPECT_EQ(value, 1);
}

TEST_F(NavigatorTest, MenuMovesStopTheItemAndStartTheChosenList) {
    // With so many pumps an item does not end by itself during the test, so a further start can
    // come from a menu call alone.
    state->pumps_per_item = 1'000'000'000;  // items play until moved away
    state->slow_ring = true;
    auto nav = make('P');
    ASSERT_TRUE(opened("P:\\SEGMENT\\ITEM0001.DAT"));
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 9), kNoSuchNumber);  // no selection 9
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 0), kNoSuchNumber);  // selections count from 1
    EXPECT_EQ(nav->MenuCall(99, 0), kBadArgument);
    // Refused calls must leave the running item alone, so the menu's own start is still the single
    // one.
    EXPECT_EQ(opens().size(), 1u);
    // Selection 3: the entry inside sequence 1, from its sector in the file.
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 3), 0u);
    ASSERT_TRUE(opened("P:\\MPEGAV\\AVSEQ01.DAT 90 "));
    const auto log = calls();
    const auto stop = std::find(log.begin(), log.end(), "StopNow");
    const auto open = std::find_if(log.begin(), log.end(), [](const std::string& c) { return c.rfind("Open P:\\MPEGAV", 0) == 0; });
    // The old item has to be stopped before the new one is opened. If StopNow were missing, stop
    // would be log.end() and the comparison would fail as well.
    EXPECT_LT(stop, open);
    std::int32_t ms = 0;
    nav->GetStartPosition(&ms);
    // The position is taken from the start sector at 75 sectors a second: 90 * 1000 / 75 = 1200
    // ms.
    EXPECT_EQ(ms, 90 * 1000 / 75);
    nav->GetParam(kVcdParamCurrentTrack, &ms);
    EXPECT_EQ(ms, 1);
    EXPECT_EQ(nav->MenuCall(kVcdMenuReturn, 0), 0u);
    ASSERT_TRUE(opened("P:\\SEGMENT\\ITEM0001.DAT", 2));
    // The default list of the menu plays all sequences.
    EXPECT_EQ(nav->MenuCall(kVcdMenuDefault, 0), 0u);
    // The start sector tells this apart from selection 3, which opened the same file at 90.
    ASSERT_TRUE(opened("P:\\MPEGAV\\AVSEQ01.DAT 0 "));
    // Owner calls and the worker both reach the presenter, and the navigator must let one in at a
    // time; the double counts calls that overlap.
    EXPECT_EQ(state->overlapping_calls, 0);
}

TEST_F(NavigatorTest, PausedWithAFullRingEveryOperationReturns) {
    state->pumps_per_item = 1'000'000'000;
    state->slow_ring = true;
    auto nav = make('P');
    ASSERT_TRUE(opened("P:\\SEGMENT\\ITEM0001.DAT"));
    ASSERT_EQ(nav->PauseOn(), 0u);
    std::int32_t value = 0;
    nav->GetParam(kVcdParamMotion, &value);
    EXPECT_EQ(value, kVcdMotionPaused);
    // The order matters, as the operations share one navigator. PauseOn comes back between the
    // others so that they meet a paused presenter again, and Stop and Close come last because they
    // end playback.
    const std::function<void()> operations[] = {
        [&] { nav->SetRate(2000); },
        [&] { nav->PauseOn(); },
        [&] { nav->SetPosition(1000); },
        [&] { nav->SetRate(1000); },
        [&] { nav->PauseOn(); },
        [&] { std::int32_t v; nav->GetParam(kVcdParamMotion, &v); nav->GetRate(&v); nav->GetLength(&v); nav->GetPosition(&v); },
        [&] { nav->Play(0, 0); },
        [&] { nav->PauseOn(); },
        [&] { nav->MenuCall(kVcdMenuSelectNumber, 2); },
        [&] { nav->PauseOn(); },
        [&] { nav->PauseOff(); },
        [&] { nav->PauseOn(); },
        [&] { nav->Stop(); },
        [&] { nav->Close(); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        // Running the operation on another thread turns a deadlock into a failed check with its
        // index after 20 s of real time.
        auto done = std::async(std::launch::async, operations[i]);
        ASSERT_EQ(done.wait_for(20s), std::future_status::ready) << "operation " << i << " hangs";
    }
    std::scoped_lock lock(state->mutex);
    EXPECT_EQ(state->overlapping_calls, 0);
    // While paused the worker must not feed the presenter at all.
    EXPECT_EQ(state->pumps_while_paused, 0);
}

TEST_F(NavigatorTest, StopIsForGood) {
    state->pumps_per_item = 1'000'000'000;
    state->slow_ring = true;
    auto nav = make('P');
    ASSERT_TRUE(opened("P:\\SEGMENT\\ITEM0001.DAT"));
    // Moves racing the stop: none starts an item after it.
    std::atomic<bool> go{true};
    std::thread mover([&] {
        // Selections 1 to 4 are requested in turn without a break, so Stop is likely to fall into
        // the middle of a move.
        for (std::uint32_t i = 0; go; ++i) nav->MenuCall(kVcdMenuSelectNumber, 1 + i % 4);
    });
    // The first sequence file shows that the mover's calls have begun to take effect; stopping
    // earlier might race nothing.
    ASSERT_TRUE(opened("P:\\MPEGAV"));
    EXPECT_EQ(nav->Stop(), 0u);
    go = false;
    mover.join();
    ASSERT_TRUE(wait_until([&] { return !nav->worker_running(); }));
    // Both the mover and the worker have ended by now, so this copy holds all the calls the race
    // produced.
    const auto log = calls();
    const auto stop = std::find(log.begin(), log.end(), "Stop 1");
    ASSERT_NE(stop, log.end());
    // From the presenter's stop on, an item start would mean that a late move had revived
    // playback.
    for (auto it = stop; it != log.end(); ++it) EXPECT_NE(it->rfind("Open", 0), 0u) << *it;
    std::int32_t value = 0;
    nav->GetParam(kVcdParamMotion, &value);
    EXPECT_EQ(value, kVcdMotionStopped);
    nav->GetPosition(&value);
    EXPECT_EQ(value, 0);
    // A move after the stop reports success and is simply without effect, as opposed to an error
    // the owner would have to handle.
    EXPECT_EQ(nav->MenuCall(kVcdMenuNext, 0), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Stop 1"), 1);
}

TEST_F(NavigatorTest, PlainTracksPlayInOrderThenStop) {
    // Two pumps use up an item quickly, so both tracks run out by themselves and the end of the
    // last one stops the navigator.
    state->pumps_per_item = 2;
    auto nav = make('Q');
    ASSERT_EQ(nav->disc_type(), DiscType::VideoCd);
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ02.DAT 0 "));
    ASSERT_TRUE(wait_until([&] { return !nav->worker_running(); }));
    std::int32_t value = 0;
    nav->GetParam(kVcdParamMotion, &value);
    EXPECT_EQ(value, kVcdMotionStopped);
    const auto all = opens();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rfind("Q:\\MPEGAV\\AVSEQ01.DAT 0 ", 0), 0u);
}

TEST_F(NavigatorTest, QueriesDuringItemStartsSkipNothing) {
    // The owner polls while items start and end: every item still plays.
    state->pumps_per_item = 1;
    std::atomic<bool> polling{true};
    std::unique_ptr<VideoCdNavigator> nav;
    // Guards the nav pointer, not the navigator: the poller holds it during its queries, and this
    // thread takes it to create or reset, so the poller cannot use a navigator that is being
    // destroyed.
    std::mutex made;
    std::thread poller([&] {
        while (polling) {
            std::scoped_lock lock(made);
            if (!nav) continue;
            std::int32_t v;
            nav->GetParam(kVcdParamMotion, &v);
            nav->GetPosition(&v);
        }
    });
    for (int round = 0; round < 20; ++round) {
        // The previous round's navigator is gone, so nothing else uses the state here. The reset
        // also clears pumps_per_item, which is why it is set again.
        state->reset();
        state->pumps_per_item = 1;
        {
            std::scoped_lock lock(made);
            nav = make('Q');
        }
        // The last track's end stops the navigator.
        ASSERT_TRUE(wait_until([&] {
            // Read without the lock, since this thread is the one that changes the pointer;
            // holding the lock would shut the poller out during the very item starts under test.
            std::int32_t motion = 0;
            nav->GetParam(kVcdParamMotion, &motion);
            return motion == kVcdMotionStopped;
        }));
        // One start for each of the two tracks: fewer would mean that a query made the worker take
        // a starting item for a finished one.
        EXPECT_EQ(opens().size(), 2u) << "round " << round;
        std::scoped_lock lock(made);
        nav.reset();
    }
    polling = false;
    poller.join();
}

TEST_F(NavigatorTest, TrackMovesOnAPlainDisc) {
    state->pumps_per_item = 1'000'000'000;
    state->slow_ring = true;
    auto nav = make('Q');
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ01.DAT"));
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 0), kNoSuchNumber);  // tracks count from 1
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 3), kNoSuchNumber);  // no track 3
    // The largest number must be refused as well, so that arithmetic on it cannot wrap round into
    // a valid track.
    EXPECT_EQ(nav->MenuCall(kVcdMenuSelectNumber, 0xFFFFFFFF), kNoSuchNumber);
    // Without lists there is no menu to return to, so the call itself is wrong here, not its
    // number.
    EXPECT_EQ(nav->MenuCall(kVcdMenuReturn, 0), kBadArgument);
    EXPECT_EQ(opens().size(), 1u);
    EXPECT_EQ(nav->MenuCall(kVcdMenuNext, 0), 0u);
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ02.DAT"));
    EXPECT_EQ(nav->MenuCall(kVcdMenuNext, 0), 0u);  // the last track: nothing
    EXPECT_EQ(nav->MenuCall(kVcdMenuPrevious, 0), 0u);
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ01.DAT", 2));
    // Track 1, track 2, track 1 again: a fourth start would show that Next on the last track had
    // restarted something.
    EXPECT_EQ(opens().size(), 3u);
}

TEST_F(NavigatorTest, RatesPositionsAndErrors) {
    state->pumps_per_item = 1'000'000'000;
    state->slow_ring = true;
    // Declared before the navigator, so it outlives the worker that posts to it.
    platform::MessageQueue window;
    auto nav = make('Q');
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ01.DAT"));
    nav->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(static_cast<platform::WindowHandle>(&window)));
    // Leaving normal speed restarts reading at the picture shown, which the double puts at 7 s,
    // sector 7 * 75 = 525. Going from 2000 to 4000 passes -1 instead, which changes the speed
    // without a restart.
    EXPECT_EQ(nav->SetRate(2000), 0u);
    EXPECT_EQ(nav->SetPosition(1000), 0u);  // only at normal speed
    EXPECT_EQ(nav->SetRate(4000), 0u);
    EXPECT_EQ(nav->SetRate(1000), 0u);
    EXPECT_EQ(nav->SetPosition(2000), 0u);
    const auto log = calls();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetRate 2000 525"), log.end());  // restart at 7 s
    EXPECT_NE(std::find(log.begin(), log.end(), "SetRate 4000 -1"), log.end());   // speed only
    // Positions turn into sectors at 75 a second. The move to 1000 ms came at double speed, so it
    // returned 0 but must not appear as Seek 75; the one to 2000 ms came at normal speed and gives
    // Seek 150.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Seek 75"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Seek 150"), 1);
    std::int32_t ms = 0;
    nav->GetLength(&ms);
    EXPECT_EQ(ms, 10000);
    nav->GetPosition(&ms);
    EXPECT_EQ(ms, 7000);
    // A start the presenter refuses is reported to the window.
    {
        std::scoped_lock lock(state->mutex);
        // Set under the lock because the worker thread may be using the state; the next track's
        // start then fails with this code.
        state->play_result = orvex::family::Cdstage | 5;
    }
    nav->MenuCall(kVcdMenuNext, 0);
    const auto message = window.take(20000);
    // Without the message, the presenter's calls show how far the move got.
    ASSERT_TRUE(message) << [&] {
        std::string seen;
        for (const auto& call : calls()) seen += call + "; ";
        return "presenter calls: " + seen;
    }();
    EXPECT_EQ(message->id, platform::kMessageEngineError);
    EXPECT_EQ(nav->GetLastError(), orvex::family::Cdpilot == 0 ? 0u : (orvex::family::Cdstage | 5));
    EXPECT_EQ(nav->GetLastError(), 0u);  // read once
}

// A scan reads far ahead of the pictures it shows: once its reading has
// handed the whole item over, the way back to normal speed (or a still)
// still restarts play where the scan shows.
TEST_F(NavigatorTest, LeavingAScanRestartsPlayEvenWhenItsDataIsAllSent) {
    state->pumps_per_item = 1'000'000'000;
    state->slow_ring = true;
    platform::MessageQueue window;
    auto nav = make('Q');
    ASSERT_TRUE(opened("Q:\\MPEGAV\\AVSEQ01.DAT"));
    nav->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(static_cast<platform::WindowHandle>(&window)));
    EXPECT_EQ(nav->SetRate(52000), 0u);
    {
        std::scoped_lock lock(state->mutex);
        state->pumps_left = 0;  // the scan's reading reached the item's start
        state->time_seconds = 4;
    }
    EXPECT_EQ(nav->SetRate(1000), 0u);
    std::int32_t motion = -1;
    nav->GetParam(kVcdParamMotion, &motion);
    // With no pumps left, the navigator could take the item for finished; it must go on playing
    // instead.
    EXPECT_EQ(motion, kVcdMotionPlaying);
    const auto log = calls();
    // The restart sector comes from the time shown: 4 s * 75 = 300.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetRate 1000 300"), log.end()) << "normal play not restarted at 4 s";
}

// A raw disc is opened by its root and disc sectors, not by a file. The 456704 bytes are 223
// sectors of 2048, so the item runs from 450 to 450 + 223 = 673.
TEST_F(NavigatorTest, RawDiscAsksForRawSectors) {
    if (!std::filesystem::exists(test::fixture("vcdplain/vcd11.cue"))) GTEST_SKIP() << "fixture missing: vcdplain/vcd11.cue";
    auto nav = make('R');
    EXPECT_EQ(nav->disc_type(), DiscType::RawVideoCd);
    EXPECT_EQ(state->disc_mode, 1u);
    // Disc sectors of AVSEQ01.DAT (vcd-info: LSN 450, 456704 bytes); without
    // INFO.VCD read, NTSC motion (mode 0).
    ASSERT_TRUE(opened("R:\\ 450 673 0")) << (opens().empty() ? "" : opens().front());
}

TEST_F(NavigatorTest, ModuleExportsOneNavigatorAndChangesNoFolder) {
    auto module = platform::Library::load("Cdpilot");
    ASSERT_TRUE(module);
    auto create = module->function<CdpilotCreateFn>("Cdpilot_Create");
    auto destroy = module->function<CdpilotDestroyFn>("Cdpilot_Destroy");
    ASSERT_TRUE(create && destroy);
    // Starts as a non-null value so that the check below proves that a failed create clears the
    // pointer.
    IVideoCdNavigator* nav = reinterpret_cast<IVideoCdNavigator*>(1);
    EXPECT_EQ(create(nullptr, &nav), kBadArgument);
    EXPECT_EQ(nav, nullptr);
    const auto folder = std::filesystem::current_path();
    Cdpilot::tagCreateParam param{{'P', ':', '\\', 'V', 'C', 'D', 0}};
    ASSERT_EQ(create(&param, &nav), 0u);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(std::filesystem::current_path(), folder);
    std::int32_t version = 0;
    nav->GetVersion(&version);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(nav->Initialize(&param), kBadArgument);  // the constructor's only
    IVideoCdNavigator* second = nullptr;
    // From here on nav must not be used, since creating the second navigator ends the first.
    ASSERT_EQ(create(&param, &second), 0u);  // replaces the first
    // A foreign pointer is answered with 0 like a real one, so the GetVersion call that follows
    // shows that the second navigator survived.
    EXPECT_EQ(destroy(reinterpret_cast<IVideoCdNavigator*>(&version)), 0u);  // not ours: nothing happens
    second->GetVersion(&version);
    EXPECT_EQ(destroy(second), 0u);
}

// Lists that lead round and round without a playable item, and discs that
// are no Video CD at all, end with an error the owner's window hears of,
// even when it names the window only after the worker has failed; the
// worker then rests for good instead of idling without a word.
TEST_F(NavigatorTest, ListsWithoutPlayableItemsEndWithAnError) {
    // A play list of nothing playable whose next list is itself.
    test::FolderDisc disc('K');
    disc.folder("CDI");
    disc.folder("MPEGAV");
    test::PsdBuilder psd;
    // Numbers 0 and 1 decode to no item, and next offset 0 is this very list, so following the
    // links alone would never end.
    psd.play({0, 1}, 0, /*next*/ 0);
    disc.file("VCD/PSD.VCD", psd.bytes);
    std::vector<std::uint8_t> info(kSectorBytes, 0);
    std::memcpy(info.data(), "VIDEO_CD", 8);
    info[8] = 2;
    // The smallest INFO.VCD that makes this a disc with lists: descriptor size, an offset
    // multiplier of 8 and one list.
    orvex::put_be32(&info[0x2C], static_cast<std::uint32_t>(psd.bytes.size()));
    info[0x33] = 8;
    info[0x35] = 1;
    disc.file("VCD/INFO.VCD", info);
    Cdpilot::tagCreateParam param{{'K', ':', '\\', 'V', 'C', 'D', 0}};
    auto nav = std::make_unique<VideoCdNavigator>(&param);
    ASSERT_EQ(nav->disc_type(), DiscType::PlaySequence);
    // Creation succeeds, as the lists are followed later by the worker; the failure arrives as a
    // message.
    EXPECT_EQ(nav->create_error(), 0u);
    platform::MessageQueue window;
    nav->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(static_cast<platform::WindowHandle>(&window)));
    const auto message = window.take(5000);
    ASSERT_TRUE(message.has_value()) << "the error raised before the window was named reaches it";
    EXPECT_EQ(message->id, platform::kMessageEngineError);
    EXPECT_EQ(nav->GetLastError(), kNothingPlayable);
    std::int32_t motion = -1;
    nav->GetParam(kVcdParamMotion, &motion);
    // The stop has to come before the post, so that an owner who asks for the motion on receiving
    // the message already sees it stopped.
    EXPECT_EQ(motion, kVcdMotionStopped) << "stopped before the message";
    EXPECT_TRUE(opens().empty());
    EXPECT_TRUE(wait_until([&] { return !nav->worker_running(); })) << "the worker rests for good";
}

TEST_F(NavigatorTest, ADriveWithoutAVideoCdEndsWithAnError) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;
    } cases[] = {
        {"empty drive", {}},
        {"a data disc", {"DATA"}},
        {"Video CD folders without a track", {"CDI", "MPEGAV", "VCD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, with the root emptied first, so folders of one case cannot
        // turn up in the next.
        test::FolderDisc disc('L');
        for (const char* f : c.folders) disc.folder(f);
        platform::MessageQueue window;
        Cdpilot::tagCreateParam param{{'L', ':', '\\', 'V', 'C', 'D', 0}};
        auto nav = std::make_unique<VideoCdNavigator>(&param);
        // A missing disc is no error of creation either: the owner gets a navigator and learns of
        // the fault through its window.
        EXPECT_EQ(nav->create_error(), 0u);
        nav->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(static_cast<platform::WindowHandle>(&window)));
        const auto message = window.take(5000);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->id, platform::kMessageEngineError);
        EXPECT_EQ(nav->GetLastError(), kNoVideoCd);
        EXPECT_TRUE(opens().empty());
        EXPECT_TRUE(wait_until([&] { return !nav->worker_running(); }));
    }
}

}  // namespace
}  // namespace cdpilot
