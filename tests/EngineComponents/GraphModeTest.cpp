// The DVD component in media-graph mode against the recording graph player.
#include <gtest/gtest.h>

#include <functional>

#include "ComponentTest.h"
#include "EngineError.h"
#include "Navgator.h"

using testing_engine::commands;
using testing_engine::contains;
using Calls = std::vector<std::string>;

namespace {

// Sets the limits the cases run against: title 5 is one too many, while chapter 6 is the last and
// goes out as "ChapterPlay(1,6)" because title 1 is current. Two audio streams are numbered 0 and
// 1. The title domain lets a started component count as playing.
void set_fakes() {
    fake::reset();
    fake::set("titles", 4);
    fake::set("title", 1);
    fake::set("chapters", 6);
    fake::set("audio.count", 2);
    fake::set("subpicture.count", 3);
    fake::set("angle.count", 1);
    fake::set("domain", kGraphDomainTitle);
}

// One command given to a playing component. `uops` holds the prohibitions in force during the
// command, `calls` the exact calls it may cause, empty when it must be refused or ignored, and
// `motion` the motion afterwards.
struct GraphCase {
    const char* what;
    std::uint32_t uops;
    std::function<void(TNavigator&)> command;
    Calls calls;
    TNavigator::Motion motion;
};

}  // namespace

// Runs each command on a newly started component, so the cases can be reordered or extended
// without affecting each other.
TEST(GraphMode, CommandsReachTheGraphAndSetTheMotion) {
    using M = TNavigator::Motion;
    // In the scan cases the graph gets a factor instead of the rate: 2000 becomes ForwardScan(2),
    // 500 becomes ForwardScan(0.5), and 52000 becomes BackwardScan(2), the part above 50000
    // divided by 1000. A Play() comes before each scan, which is why the normal rate shows two of
    // them. A prohibited direction sends nothing at all, not even that Play(), and leaves the
    // motion as it was.
    const GraphCase cases[] = {
        {"play the disc", 0, [](TNavigator& n) { n.Play(); }, {"SetWindows(owner,0)", "SetFileName()", "Play()"},
         M::kPlaying},
        {"play a file", 0, [](TNavigator& n) { n.PlayFileDs("/tmp/a.mpg"); },
         {"SetWindows(owner,0)", "SetFileName(/tmp/a.mpg)", "Play()"}, M::kPlaying},
        {"stop", 0, [](TNavigator& n) { n.Stop(); }, {"Stop()"}, M::kStopped},
        {"pause", 0, [](TNavigator& n) { n.SetPause(true); }, {"Pause()"}, M::kPaused},
        {"backward 2x", 0, [](TNavigator& n) { n.SetRate(52000); }, {"Play()", "BackwardScan(2)"}, M::kScanningBackward},
        {"backward 4x", 0, [](TNavigator& n) { n.SetRate(54000); }, {"Play()", "BackwardScan(4)"}, M::kScanningBackward},
        {"backward 8x", 0, [](TNavigator& n) { n.SetRate(58000); }, {"Play()", "BackwardScan(8)"}, M::kScanningBackward},
        {"forward 2x", 0, [](TNavigator& n) { n.SetRate(2000); }, {"Play()", "ForwardScan(2)"}, M::kScanning},
        {"forward 4x", 0, [](TNavigator& n) { n.SetRate(4000); }, {"Play()", "ForwardScan(4)"}, M::kScanning},
        {"forward 8x", 0, [](TNavigator& n) { n.SetRate(8000); }, {"Play()", "ForwardScan(8)"}, M::kScanning},
        {"slow", 0, [](TNavigator& n) { n.SetRate(500); }, {"Play()", "ForwardScan(0.5)"}, M::kScanning},
        {"normal", 0, [](TNavigator& n) { n.SetRate(1000); }, {"Play()", "Play()"}, M::kPlaying},
        {"backward prohibited", kGraphUopPlayBackwards, [](TNavigator& n) { n.SetRate(52000); }, {}, M::kPlaying},
        {"forward prohibited", kGraphUopPlayForwards, [](TNavigator& n) { n.SetRate(8000); }, {}, M::kPlaying},
        {"backward with only forward prohibited", kGraphUopPlayForwards, [](TNavigator& n) { n.SetRate(52000); },
         {"Play()", "BackwardScan(2)"}, M::kScanningBackward},
        {"title 3", 0, [](TNavigator& n) { n.SetTitle(3); }, {"TitlePlay(3)"}, M::kPlaying},
        {"title 5 of 4", 0, [](TNavigator& n) { n.SetTitle(5); }, {}, M::kPlaying},
        {"chapter 6", 0, [](TNavigator& n) { n.SetPartOfTitle(6); }, {"ChapterPlay(1,6)"}, M::kPlaying},
        {"time search", 0, [](TNavigator& n) { n.SetPosition(engine::pack_time(1, 2, 5)); }, {"TimeSearch(01:02:05.00)"},
         M::kPlaying},
        {"root menu", 0, [](TNavigator& n) { n.MenuCall(3); }, {"MenuCall(3)"}, M::kPlaying},
        {"resume", 0, [](TNavigator& n) { n.Resume(); }, {"ResumeFromMenu()"}, M::kPlaying},
        {"button left", 0, [](TNavigator& n) { n.SelectButton(2); }, {"SelectButton(2)"}, M::kPlaying},
        {"activate", 0, [](TNavigator& n) { n.SelectButton(4); }, {"ActivateButton()"}, M::kPlaying},
        {"button by number: nothing", 0, [](TNavigator& n) { n.SelectButton(5, 3); }, {}, M::kPlaying},
        {"select outside a menu", 0, [](TNavigator& n) { n.SetSelectPoint(QPoint(5, 6)); }, {}, M::kPlaying},
        {"audio 1 of 2", 0, [](TNavigator& n) { n.SetAudioStream(1); }, {"SetAudioStream(1)"}, M::kPlaying},
        {"audio 2 of 2", 0, [](TNavigator& n) { n.SetAudioStream(2); }, {}, M::kPlaying},
        {"subpicture 2 of 3", 0, [](TNavigator& n) { n.SetSubpictureStream(2); }, {"SetSubpictureStream(2,1)"},
         M::kPlaying},
        {"subpicture 3 of 3", 0, [](TNavigator& n) { n.SetSubpictureStream(3); }, {}, M::kPlaying},
        {"parental level 7", 0, [](TNavigator& n) { n.SetParentalLevel(7); }, {"SetParentalLevelIndex(2)"}, M::kPlaying},
        {"aspect ratio ignored", 0, [](TNavigator& n) { n.SetAspectRatio(3); }, {}, M::kPlaying},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the "uops" left by the previous case before the new component starts.
        set_fakes();
        TNavigator nav;
        // The mode is chosen before StartUp(), which binds the player.
        nav.SetGraphMode(1);
        ASSERT_EQ(nav.StartUp(), 1);
        nav.Play();
        // Set only after Play(), so the prohibition meets the command under test and not the
        // preparation.
        fake::set("uops", c.uops);
        // Drops the calls of StartUp() and Play(); the comparison below is exact and would fail on
        // them.
        fake::take();
        c.command(nav);
        EXPECT_EQ(commands(), c.calls);
        EXPECT_EQ(nav.GetMotion(), c.motion);
    }
}

// The graph's domain numbers are translated into those the component uses in DVD mode, where 6 is
// a title and 2 is stop. Numbers without a counterpart, here 0 and 99, become 0 and must not be
// mistaken for stop.
TEST(GraphMode, DomainsMapSoAPlayingTitleIsNeverStopped) {
    set_fakes();
    TNavigator nav;
    nav.SetGraphMode(1);
    nav.StartUp();
    const std::pair<std::int32_t, std::int32_t> domains[] = {
        {kGraphDomainFirstPlay, 3}, {kGraphDomainVideoManagerMenu, 4}, {kGraphDomainTitleSetMenu, 5},
        {kGraphDomainTitle, 6}, {kGraphDomainStop, 2}, {0, 0}, {99, 0},
    };
    for (auto [graph, expected] : domains) {
        fake::set("domain", graph);
        EXPECT_EQ(nav.GetDomain(), expected) << "graph domain " << graph;
    }
    // The loop ended on domain 99, so the title domain has to be set again before the second
    // component starts.
    fake::set("domain", kGraphDomainTitle);
    nav.Terminate();  // one graph player per process
    TNavigator fresh;
    fresh.SetGraphMode(1);
    fresh.StartUp();
    // No Play() was called: the title domain found at start-up is enough to make the motion
    // playing.
    EXPECT_EQ(fresh.GetMotion(), TNavigator::kPlaying);
}

// The graph delivers times as binary-coded decimals, and the component must hand them out as plain
// numbers.
TEST(GraphMode, TitleChangeEventRefreshesTheContextWithBcdTimes) {
    set_fakes();
    TNavigator nav;
    nav.SetGraphMode(1);
    nav.StartUp();
    nav.Play();
    fake::take();
    // The event and the new values are in place before the message is posted, so its handler finds
    // the complete new context.
    fake::set("event", kGraphEventTitleChange);
    fake::set("titles", 7);
    fake::set("title", 3);
    fake::set("chapter", 2);
    fake::set("chapters", 12);
    // 01:02:59, frame 05 at 30 frames a second (rate bits 11).
    fake::set("location", engine::pack_time(0x01, 0x02, 0x59, 0xC5));
    // Posting only queues the message; it is delivered when process_until() runs the event loop.
    platform::post_message(nav.OwnerWindow(), platform::kMessageGraphEvent, 0, 0);
    // set_fakes() gave 6 chapters, so the old count cannot end the wait early.
    ASSERT_TRUE(testing_engine::process_until([&] { return nav.GetNumberOfPartOfTitles() == 12; }));
    EXPECT_EQ(nav.GetTitle(), 3u);
    EXPECT_EQ(nav.GetPartOfTitle(), 2u);
    // 0x59 reads as 59, and of 0xC5 the two top bits are the frame rate, which leaves frame 5.
    EXPECT_EQ(nav.GetPosition(), engine::pack_time(1, 2, 59, 5));
    // The minutes 0x10 must become 10, not 16. In 0x40 only a rate bit is set, so the frame is 0.
    fake::set("length", engine::pack_time(0x02, 0x10, 0x00, 0x40));
    EXPECT_EQ(nav.GetLength(), engine::pack_time(2, 10, 0, 0));
    EXPECT_EQ(nav.GetAudioStreamString(0), "English");
    EXPECT_EQ(nav.GetCapabilities(), 2u);
}

// The player has to be stopped before it is destroyed, and the order in the expected list checks
// that.
TEST(GraphMode, TerminateStopsAndReleasesThePlayer) {
    set_fakes();
    TNavigator nav;
    nav.SetGraphMode(1);
    nav.StartUp();
    fake::take();
    nav.Terminate();
    EXPECT_EQ(commands(), (Calls{"Stop()", "DllClass_Destroy()"}));
    EXPECT_EQ(nav.GetMotion(), TNavigator::kNotStarted);
    // After Terminate() the component must no longer have an engine error to report.
    EXPECT_EQ(engine::EngineErrorFor(engine::kMediaFile, &nav, nullptr), 0u);
}
