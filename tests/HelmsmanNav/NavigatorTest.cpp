// The Helmsman module as the main program uses it: created through its
// exports, its worker thread playing against the engine double, user
// operations against patched prohibition masks, rate changes, the stop
// protocol and Close.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "MessageBox.h"
#include <thread>

#include "Helmsman.h"
#include "NavigatorFixture.h"

namespace helmsman {
namespace {

using namespace std::chrono_literals;
using test::fs::path;
using test::value;

class NavigatorTest : public test::NavigatorFixture {};

TEST_F(NavigatorTest, CreationFailuresLeaveNoNavigator) {
    INavigator* out = reinterpret_cast<INavigator*>(this);
    EXPECT_EQ(create(nullptr, &out), kBadArgument);
    EXPECT_EQ(out, nullptr);
    auto empty = param("");
    EXPECT_EQ(create(&empty, &out), kBadArgument);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(engine->engines_alive.load(), 0);
    // A drive whose file-sector query fails, with sectors to be made
    // relative to VIDEO_TS.IFO (open flags 0): the engine's code.
    {
        std::scoped_lock lock(engine->mutex);
        engine->file_sector_result = stagehand::kDiscOperationFailed;
    }
    test::bind_drives("V=" + (test::fixtures() / "dvd" / "folder").string());
    auto p = param();
    p.OpenFlags = 0;
    EXPECT_EQ(create(&p, &out), static_cast<std::uint32_t>(stagehand::kDiscOperationFailed));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(engine->engines_alive.load(), 0);
}

TEST_F(NavigatorTest, AFolderDriveWithoutSectorsPlaysWithOpenFlagsOne) {
    {
        std::scoped_lock lock(engine->mutex);
        engine->file_sector_result = 0x4000B;  // what a folder drive answers
    }
    start(test::fixtures() / "dvd" / "folder");  // open flags 1
    ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
    std::uint32_t titles = 0;
    EXPECT_EQ(nav->GetNumberOfTitles(&titles), 0u);
    EXPECT_EQ(titles, 2u);
}

TEST_F(NavigatorTest, AnEngineWithoutItsEntryPointsIsRefused) {
    platform::set_library_search_path({HELMSMAN_EMPTY_ENGINE_DIR});
    test::bind_drives("V=" + (test::fixtures() / "dvd" / "folder").string());
    auto p = param();
    INavigator* out = nullptr;
    EXPECT_EQ(create(&p, &out), kEngineEntryMissing);
    EXPECT_EQ(out, nullptr);
    platform::set_library_search_path({HELMSMAN_DOUBLE_DIR});
}

TEST_F(NavigatorTest, WorkerPlaysFirstPlayIntoTheMenuAndRestsOnItsStill) {
    start(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(plays(), 1u);
    const auto calls = engine->calls_copy();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Control 7"), calls.end());  // the aspect ratio
    std::uint32_t titles = 0;
    EXPECT_EQ(nav->GetNumberOfTitles(&titles), 0u);
    EXPECT_EQ(titles, 2u);
    std::uint32_t parts = 0;
    EXPECT_EQ(nav->GetNumberOfPartOfTitles(1, &parts), 0u);
    EXPECT_EQ(parts, 3u);
    std::int32_t resume = -1;
    EXPECT_EQ(nav->GetIsResumeAvailable(&resume), 0u);
    EXPECT_EQ(resume, 0);
    EXPECT_EQ(nav->MenuCall(8), kProhibited);
    EXPECT_EQ(nav->StillOff(), 0u);
}

TEST_F(NavigatorTest, UserOperationsFollowThePatchedMasks) {
    // Title 1 prohibits forward scan (8), title play (2) and next program (7).
    start(disc_prohibiting((1u << 8) | (1u << 2) | (1u << 7)));
    play_title();
    EXPECT_EQ(nav->ForwardScan(2), kProhibited);
    EXPECT_EQ(nav->NextPGSearch(), kProhibited);
    EXPECT_EQ(nav->TitlePlay(2), kProhibited);
    // Backward scan is allowed by the disc, then forbidden by the PCI.
    EXPECT_EQ(nav->BackwardScan(2), 0u);
    {
        std::scoped_lock lock(engine->mutex);
        engine->disabled_uops = 1 << 9;
    }
    EXPECT_EQ(nav->BackwardScan(2), kProhibited);
    // Title play is the navigator's alone: the PCI cannot forbid part play.
    {
        std::scoped_lock lock(engine->mutex);
        engine->disabled_uops = (1 << 1) | (1 << 4);
    }
    EXPECT_EQ(nav->GoUp(), kProhibited);  // bit 4: the PCI alone
    std::uint32_t mask = 0;
    ASSERT_EQ(nav->GetDisabledUOPs(&mask), 0u);
    EXPECT_TRUE(mask & (1u << 16));  // no resume in the title domain
    EXPECT_TRUE(mask & (1u << 8));
    EXPECT_TRUE(mask & (1u << 1));
    EXPECT_FALSE(mask & (1u << 5));
}

TEST_F(NavigatorTest, PauseAndRateChanges) {
    start(test::fixtures() / "dvd" / "folder");
    play_title();
    ASSERT_TRUE(wait_for([&] {
        std::int32_t still = 0;
        return nav->GetIsStill(&still) == 0;
    }));
    // Slow motion: the engine's speed alone, no stop.
    ASSERT_EQ(nav->SetRate(1500), 0u);
    auto calls = engine->calls_copy();
    EXPECT_EQ(calls.back(), "SetSpeed 1500");
    // A scan: stop protocol, a new play of the current position at 2000
    // (sent by the worker).
    const std::size_t before = plays();
    ASSERT_EQ(nav->SetRate(2000), 0u);
    ASSERT_TRUE(wait_for([&] { return plays() > before; }));
    calls = engine->calls_copy();
    auto stop = std::find(calls.begin(), calls.end(), "StopNow");
    ASSERT_NE(stop, calls.end());
    auto speed = std::find(stop, calls.end(), "SetSpeed 2000");
    EXPECT_NE(speed, calls.end());
    EXPECT_NE(std::find(speed, calls.end(), "PlayItems"), calls.end());
    EXPECT_EQ(value(engine->plays_copy()[before].request.Speed), 2000);
    EXPECT_EQ(value(engine->plays_copy()[before].request.UserJump), 1);
    // Back to normal.
    ASSERT_EQ(nav->SetRate(1000), 0u);
    std::int32_t rate = 0;
    EXPECT_EQ(nav->GetRate(&rate), 0u);
    EXPECT_EQ(rate, 1000);
    // Pause reaches the engine once; a second PauseOn changes nothing.
    auto pauses = [&] {
        const auto c = engine->calls_copy();
        return std::count(c.begin(), c.end(), "Pause");
    };
    // The cell the rate change sent may still be on its way: the worker
    // then pauses it as soon as the engine has taken it.
    ASSERT_EQ(nav->PauseOn(), 0u);
    ASSERT_TRUE(wait_for([&] { return pauses() == 1; }));
    EXPECT_EQ(nav->PauseOn(), 0u);
    EXPECT_EQ(pauses(), 1);
    EXPECT_EQ(nav->TitlePlay(2), kNotPossible);  // paused
    EXPECT_EQ(nav->PauseOff(), 0u);
    EXPECT_TRUE(wait_for([&] { return engine->calls_copy().back() == "Resume"; }));
    EXPECT_EQ(nav->TitlePlay(2), 0u);
}

TEST_F(NavigatorTest, PauseHoldsACellWhoseDataIsAllDelivered) {
    start(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
    // A title cell delivered at once (a short cell) still plays out for its
    // playback time: PauseOn pauses the engine there.
    int delivered_before = 0;
    {
        std::scoped_lock lock(engine->mutex);
        engine->pump_calls = 0;
        delivered_before = engine->delivered;
    }
    ASSERT_EQ(nav->TitlePlay(1), 0u);
    ASSERT_TRUE(wait_for([&] { return plays() >= 2; }));
    // The pump answers: all delivered.
    ASSERT_TRUE(wait_for([&] {
        std::scoped_lock lock(engine->mutex);
        return engine->delivered > delivered_before && !engine->in_process.load();
    }));
    ASSERT_EQ(domain(), 6);
    const auto before = engine->calls_copy();
    ASSERT_EQ(nav->PauseOn(), 0u);
    auto calls = engine->calls_copy();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Pause"), std::count(before.begin(), before.end(), "Pause") + 1);
    EXPECT_EQ(nav->TitlePlay(2), kNotPossible);  // paused
    // Paused, the navigator sends no further cell.
    const std::size_t sent = plays();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(plays(), sent);
    EXPECT_EQ(nav->PauseOff(), 0u);
    EXPECT_EQ(engine->calls_copy().back(), "Resume");
}

TEST_F(NavigatorTest, QueriesAndPauseAnswerWhileThePumpWaits) {
    start(test::fixtures() / "dvd" / "folder");
    play_title();
    {
        std::scoped_lock lock(engine->mutex);
        engine->process_hold_ms = 3000;  // each pump call holds until stopped
    }
    ASSERT_TRUE(wait_for([&] { return engine->in_process.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    std::uint32_t title = 0, part = 0;
    EXPECT_EQ(nav->GetTitle(&title), 0u);
    EXPECT_EQ(title, 1u);
    EXPECT_EQ(nav->GetPartOfTitle(&part), 0u);
    EXPECT_EQ(domain(), 6);
    EXPECT_EQ(nav->PauseOn(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_TRUE(engine->in_process.load());  // the pump is still held
    auto calls = engine->calls_copy();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Pause"), 1);
    EXPECT_EQ(nav->PauseOff(), 0u);
    {
        std::scoped_lock lock(engine->mutex);
        engine->process_hold_ms = 0;
    }
}

TEST_F(NavigatorTest, StopProtocolInterruptsARunningPump) {
    start(test::fixtures() / "dvd" / "folder");
    play_title();
    {
        std::scoped_lock lock(engine->mutex);
        engine->process_hold_ms = 2000;  // each pump call holds until stopped
    }
    ASSERT_TRUE(wait_for([&] { return engine->in_process.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(nav->MenuCall(2), 0u);  // title menu: stops the engine, calls the menu
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    ASSERT_TRUE(wait_for([&] { return domain() == 4; }));
    std::int32_t resume = 0;
    EXPECT_EQ(nav->GetIsResumeAvailable(&resume), 0u);
    EXPECT_EQ(resume, 1);
    {
        std::scoped_lock lock(engine->mutex);
        engine->process_hold_ms = 0;
    }
    // Back into the title where the menu was called.
    ASSERT_EQ(nav->Resume(), 0u);
    ASSERT_TRUE(wait_for([&] {
        const auto p = engine->plays_copy();
        return domain() == 6 && !p.empty() && p.back().resume;
    }));
    const auto last = engine->plays_copy().back();
    EXPECT_TRUE(last.resume);
    EXPECT_EQ(last.index, 7);  // the engine's sector index when the menu was called
    EXPECT_EQ(nav->Resume(), kNotPossible);  // in the title domain
    // Stop: every operation then reports the exit.
    EXPECT_EQ(nav->Stop(), 0u);
    EXPECT_EQ(domain(), 2);
    EXPECT_EQ(nav->TitlePlay(1), kExited);
    EXPECT_EQ(nav->PauseOn(), kExited);
    std::uint32_t n = 0;
    EXPECT_EQ(nav->GetNumberOfTitles(&n), kExited);
    EXPECT_EQ(nav->StillOff(), 0u);
    EXPECT_EQ(nav->CloseCCI(), 0u);
}

TEST_F(NavigatorTest, CloseIsIdempotentAndLaterCallsHaveNoEngine) {
    start(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(wait_for([&] { return domain() == 4; }));
    EXPECT_EQ(nav->Close(), 0u);
    EXPECT_EQ(engine->engines_alive.load(), 0);
    EXPECT_EQ(nav->Close(), kNoEngine);
    EXPECT_EQ(nav->TitlePlay(1), kNoEngine);
    EXPECT_EQ(nav->Process(), kNoEngine);
    std::int32_t d = 0;
    EXPECT_EQ(nav->GetDomain(&d), kNoEngine);
    Helmsman::tagDvdTime t{};
    EXPECT_EQ(nav->GetPosition(&t), kNoEngine);
}

TEST_F(NavigatorTest, QueriesCheckIndexesAndPointers) {
    start(test::fixtures() / "dvd" / "folder");
    Helmsman::tagCodeName name{};
    EXPECT_EQ(nav->GetLanguageName(164, &name), 0u);
    EXPECT_NE(name.Name, nullptr);
    EXPECT_EQ(nav->GetLanguageName(165, &name), kBadArgument);
    EXPECT_EQ(nav->GetLanguageName(0, nullptr), kBadArgument);
    EXPECT_EQ(nav->GetCountryName(238, &name), 0u);
    EXPECT_EQ(nav->GetCountryName(239, &name), kBadArgument);
    EXPECT_EQ(nav->GetCountryName(0, nullptr), kBadArgument);
    const char* text = "x";
    EXPECT_EQ(nav->GetAudioStreamString(8, &text), kBadArgument);
    EXPECT_EQ(nav->GetAudioStreamString(0, nullptr), kBadArgument);
    EXPECT_EQ(nav->GetSubpictureStreamString(32, &text), kBadArgument);
    EXPECT_EQ(nav->GetPosition(nullptr), kBadArgument);
    EXPECT_EQ(nav->GetCCIData(nullptr, nullptr), kBadArgument);
    char line[64];
    Helmsman::tagDvdTime t{};
    EXPECT_EQ(nav->GetCCIData(line, &t), 0u);
    EXPECT_EQ(t.Minutes, 1);
    EXPECT_EQ(t.Seconds, 1);
    std::int32_t config = 0;
    EXPECT_EQ(nav->GetConfig(helmsman::config::Capabilities, &config), 0u);
    EXPECT_EQ(config, 1080);
    // In title 1 (PAL, English AC-3 first): the stream's name.
    play_title();
    ASSERT_EQ(nav->GetAudioStreamString(0, &text), 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "English");
    std::int32_t pal = 0;
    EXPECT_EQ(nav->GetConfig(helmsman::config::TvSystem, &pal), 0u);
    EXPECT_EQ(pal, 1);
    std::uint32_t part = 0;
    EXPECT_EQ(nav->GetPartOfTitle(&part), 0u);
    EXPECT_GE(part, 1u);
}

TEST_F(NavigatorTest, ParentalBlockWarnsFromTheWorkerWithoutWaitingAndExits) {
    const path folder = test::fixtures() / "ifo" / "parental";
    if (!test::fs::exists(folder / "VIDEO_TS" / "VIDEO_TS.IFO")) GTEST_SKIP() << "no ifo fixtures";
    std::mutex seen_mutex;
    std::vector<std::pair<std::string, std::thread::id>> seen;
    platform::set_message_box_sink([&](std::string_view text, std::string_view caption) {
        std::scoped_lock lock(seen_mutex);
        seen.emplace_back(std::string(caption) + "|" + std::string(text), std::this_thread::get_id());
    });
    // First play goes to the menu, whose post-command jumps to title 1: every
    // title of this disc is outside the player's parental mask.
    start(folder);
    const bool exited = wait_for([&] { return domain() == 2; });
    platform::set_message_box_sink(nullptr);
    ASSERT_TRUE(exited);
    std::scoped_lock lock(seen_mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first.substr(0, 23), "Parental Level Warning|");
    EXPECT_NE(seen[0].first.find("Current parental level does not allow this title to play."), std::string::npos);
    EXPECT_NE(seen[0].second, std::this_thread::get_id());
    EXPECT_EQ(nav->TitlePlay(1), kExited);
}

TEST_F(NavigatorTest, StreamChangesReachTheEngineInTheTitle) {
    start(test::fixtures() / "dvd" / "folder");
    play_title();
    std::uint32_t count = 0;
    ASSERT_EQ(nav->GetNumberOfAudioStreams(&count), 0u);
    EXPECT_EQ(count, 2u);
    std::int32_t format = -1;
    ASSERT_EQ(nav->GetAudioFormat(&format), 0u);
    EXPECT_EQ(format, 0);  // AC-3
    // The second stream is 16-bit 48 kHz linear PCM.
    ASSERT_EQ(nav->AudioStreamChange(1), 0u);
    std::uint32_t stream = 9;
    nav->GetAudioStream(&stream);
    EXPECT_EQ(stream, 1u);
    ASSERT_EQ(nav->GetAudioFormat(&format), 0u);
    EXPECT_EQ(format, 4);
    auto calls = engine->calls_copy();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "QueueAudioStream 4 1"), calls.end());
    EXPECT_EQ(nav->AudioStreamChange(2), kNotPossible);
    // One subpicture stream: only the display flag changes.
    ASSERT_EQ(nav->SubpictureStreamChange(0, 5), 0u);
    std::uint32_t display = 1;
    nav->GetSubpictureStream(&display, &stream);
    EXPECT_EQ(display, 0u);
    EXPECT_EQ(stream, 0u);
    ASSERT_EQ(nav->SubpictureStreamChange(1, 0), 0u);
    nav->GetSubpictureStream(&display, &stream);
    EXPECT_EQ(display, 0x40u);
    Helmsman::tagDvdTime length{};
    ASSERT_EQ(nav->GetLength(&length), 0u);
    EXPECT_EQ(length.Seconds, 6);
    std::uint32_t angles = 0;
    ASSERT_EQ(nav->GetNumberOfAngles(&angles), 0u);
    EXPECT_EQ(angles, 1u);
    EXPECT_EQ(nav->AngleChange(2), kNotPossible);
}

TEST(DvdTime, ConvertsBothWays) {
    EXPECT_EQ(Helmsman::dvd_time_to_ms({1, 2, 3, 15}), 3723495u);
    const auto t = Helmsman::ms_to_dvd_time(59999);
    EXPECT_EQ(t.Hours, 0);
    EXPECT_EQ(t.Minutes, 0);
    EXPECT_EQ(t.Seconds, 59);
    EXPECT_EQ(t.Frames, 30);
}

}  // namespace
}  // namespace helmsman
