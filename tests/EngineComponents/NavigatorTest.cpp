// The DVD component in DVD mode against the recording navigator.
#include <gtest/gtest.h>

#include <functional>

#include "ComponentTest.h"
#include "Navgator.h"

using testing_engine::commands;
using testing_engine::contains;
using Calls = std::vector<std::string>;

namespace {

// Prepares a component that is configured but not started, so a test can still change answers or
// settings before StartUp(). Error codes are collected in the order raised.
class DvdMode : public ::testing::Test {
protected:
    void SetUp() override {
        set_fakes();
        // The letter shows up again in the path passed to Helmsman_Create, which starts with "V:".
        m_nav.SetDriveLetter('V');
        QObject::connect(&m_nav, &TNavigator::OnNavError, [this](TNavigator*, std::int32_t code) { m_errors.push_back(code); });
    }
    // Static and separate from SetUp() because the command table resets the journal before each
    // case. Title 2 of 5 with 10 chapters is current, and domain 6, a title, makes StartUp() end
    // in playing.
    static void set_fakes() {
        fake::reset();
        fake::set("GetNumberOfTitles", 5);
        fake::set("GetTitle", 2);
        fake::set("GetNumberOfPartOfTitles", 10);
        fake::set("GetNumberOfAudioStreams", 2);
        fake::set("GetNumberOfSubpictureStreams", 3);
        fake::set("GetNumberOfAngles", 2);
        fake::set("GetDomain", 6);
    }
    // Starts the component and forgets the calls this took. A failed ASSERT here leaves only this
    // helper, not the test that called it, so the test's own checks still run.
    void start() {
        ASSERT_EQ(m_nav.StartUp(), 1);
        fake::take();
    }

    TNavigator m_nav;
    std::vector<std::int32_t> m_errors;
};

// The motion to bring about before the command. Playing needs no step of its own, because
// StartUp() in a title already leads there.
enum class Before { Playing, Paused, Stopped };

// One command and its outcome. `calls` is compared exactly, so an empty list means that the
// command must be held back before it reaches the navigator.
struct CommandCase {
    const char* what;
    Before before;
    // Bits of the operations the disc prohibits, answered through "GetDisabledUOPs" while the
    // command runs.
    std::uint32_t uops;
    std::function<void(TNavigator&)> command;
    Calls calls;
    TNavigator::Motion motion;
};

}  // namespace

// Checks both effects of a command together: what the navigator receives and what motion the
// component reports. A refused command must change neither, so its case keeps the motion it
// started with.
TEST_F(DvdMode, CommandsReachTheNavigatorAndSetTheMotion) {
    using M = TNavigator::Motion;
    // The limits come from set_fakes(). Titles, chapters and angles count from 1, so angle 2 of 2
    // is accepted and title 6 of 5 refused; audio and subpicture streams count from 0, so stream 2
    // of 2 is already too high. A rate other than 0 first takes pause off, while rate 0 leaves
    // pause alone. Bit 0x100 holds back 4000 but lets 2000 through, and 0x200 holds back the
    // backward rate 52000. For the time search, 3725 seconds become 1:2:5.0.
    const CommandCase cases[] = {
        {"play from the title's start", Before::Stopped, 0, [](TNavigator& n) { n.Play(); }, {"TitlePlay(2)"}, M::kPlaying},
        {"stop", Before::Playing, 0, [](TNavigator& n) { n.Stop(); }, {"Stop()"}, M::kStopped},
        {"pause", Before::Playing, 0, [](TNavigator& n) { n.SetPause(true); }, {"PauseOn()"}, M::kPaused},
        {"pause off", Before::Paused, 0, [](TNavigator& n) { n.SetPause(false); }, {"PauseOff()"}, M::kPlaying},
        {"slow", Before::Playing, 0, [](TNavigator& n) { n.SetRate(500); }, {"PauseOff()", "SetRate(500)"}, M::kScanning},
        {"forward 8x", Before::Playing, 0, [](TNavigator& n) { n.SetRate(8000); }, {"PauseOff()", "SetRate(8000)"}, M::kScanning},
        {"backward 2x", Before::Playing, 0, [](TNavigator& n) { n.SetRate(52000); }, {"PauseOff()", "SetRate(52000)"},
         M::kScanningBackward},
        {"still keeps pause on", Before::Playing, 0, [](TNavigator& n) { n.SetRate(0); }, {"SetRate(0)"}, M::kStill},
        {"still while paused stays paused", Before::Paused, 0, [](TNavigator& n) { n.SetRate(0); }, {"SetRate(0)"},
         M::kPaused},
        {"scan from pause", Before::Paused, 0, [](TNavigator& n) { n.SetRate(2000); }, {"PauseOff()", "SetRate(2000)"},
         M::kScanning},
        {"backward scan prohibited", Before::Playing, 0x200, [](TNavigator& n) { n.SetRate(52000); }, {}, M::kPlaying},
        {"forward scan prohibited", Before::Playing, 0x100, [](TNavigator& n) { n.SetRate(4000); }, {}, M::kPlaying},
        {"backward scan with only forward prohibited", Before::Playing, 0x100, [](TNavigator& n) { n.SetRate(54000); },
         {"PauseOff()", "SetRate(54000)"}, M::kScanningBackward},
        {"2x allowed with forward scan prohibited", Before::Playing, 0x100, [](TNavigator& n) { n.SetRate(2000); },
         {"PauseOff()", "SetRate(2000)"}, M::kScanning},
        {"title menu", Before::Playing, 0, [](TNavigator& n) { n.MenuCall(2); }, {"MenuCall(2)"}, M::kPlaying},
        {"menu 1 refused", Before::Playing, 0, [](TNavigator& n) { n.MenuCall(1); }, {}, M::kPlaying},
        {"menu 8 refused", Before::Playing, 0, [](TNavigator& n) { n.MenuCall(8); }, {}, M::kPlaying},
        {"resume", Before::Playing, 0, [](TNavigator& n) { n.Resume(); }, {"Resume()"}, M::kPlaying},
        {"go up", Before::Playing, 0, [](TNavigator& n) { n.GoUp(); }, {"GoUp()"}, M::kPlaying},
        {"next chapter", Before::Playing, 0, [](TNavigator& n) { n.NextPg(); }, {"NextPGSearch()"}, M::kPlaying},
        {"previous chapter", Before::Playing, 0, [](TNavigator& n) { n.PreviousPg(); }, {"PrevPGSearch()"}, M::kPlaying},
        {"button up", Before::Playing, 0, [](TNavigator& n) { n.SelectButton(0); }, {"UpperButtonSelect()"}, M::kPlaying},
        {"button right", Before::Playing, 0, [](TNavigator& n) { n.SelectButton(3); }, {"RightButtonSelect()"}, M::kPlaying},
        {"activate", Before::Playing, 0, [](TNavigator& n) { n.SelectButton(4); }, {"ButtonActivate()"}, M::kPlaying},
        {"button 7", Before::Playing, 0, [](TNavigator& n) { n.SelectButton(5, 7); }, {"ButtonSelectAndActivate(7)"},
         M::kPlaying},
        {"title 3", Before::Playing, 0, [](TNavigator& n) { n.SetTitle(3); }, {"TitlePlay(3)"}, M::kPlaying},
        {"title above the count", Before::Playing, 0, [](TNavigator& n) { n.SetTitle(6); }, {}, M::kPlaying},
        {"chapter 4", Before::Playing, 0, [](TNavigator& n) { n.SetPartOfTitle(4); }, {"PartOfTitlePlay(2,4)"},
         M::kPlaying},
        {"chapter above the count", Before::Playing, 0, [](TNavigator& n) { n.SetPartOfTitle(11); }, {}, M::kPlaying},
        {"time search", Before::Playing, 0, [](TNavigator& n) { n.SetPosition(engine::SecondsToDvdTime(3725)); },
         {"TimeSearch(1:2:5.0)"}, M::kPlaying},
        {"time play", Before::Playing, 0, [](TNavigator& n) { n.TimePlay(4, engine::pack_time(0, 1, 2, 3)); },
         {"TimePlay(4,0:1:2.3)"}, M::kPlaying},
        {"last audio stream", Before::Playing, 0, [](TNavigator& n) { n.SetAudioStream(1); }, {"AudioStreamChange(1)"},
         M::kPlaying},
        {"audio stream equal to the count", Before::Playing, 0, [](TNavigator& n) { n.SetAudioStream(2); }, {},
         M::kPlaying},
        {"last subpicture stream", Before::Playing, 0, [](TNavigator& n) { n.SetSubpictureStream(2); },
         {"SubpictureStreamChange(0,2)"}, M::kPlaying},
        {"subpicture stream equal to the count", Before::Playing, 0, [](TNavigator& n) { n.SetSubpictureStream(3); }, {},
         M::kPlaying},
        {"subpictures on", Before::Playing, 0, [](TNavigator& n) { n.SetSubpictureEnabled(true); },
         {"SubpictureStreamChange(1,0)"}, M::kPlaying},
        {"angle 2 of 2", Before::Playing, 0, [](TNavigator& n) { n.SetAngle(2); }, {"AngleChange(2)"}, M::kPlaying},
        {"angle 3 of 2", Before::Playing, 0, [](TNavigator& n) { n.SetAngle(3); }, {}, M::kPlaying},
        {"parental level 4", Before::Playing, 0, [](TNavigator& n) { n.SetParentalLevel(4); }, {"SetParentalLevel(4)"},
         M::kPlaying},
        {"parental level 9", Before::Playing, 0, [](TNavigator& n) { n.SetParentalLevel(9); }, {}, M::kPlaying},
        {"aspect ratio", Before::Playing, 0, [](TNavigator& n) { n.SetAspectRatio(3); }, {"SetAspectRatio(3,1)"},
         M::kPlaying},
        {"karaoke", Before::Playing, 0, [](TNavigator& n) { n.SetKaraokeMode(2); }, {"KaraokeAudioMixChange(2)"},
         M::kPlaying},
        {"activate at a point", Before::Playing, 0, [](TNavigator& n) { n.SetActivatePoint(QPoint(10, 20)); },
         {"ActivateAtPoint(10,20)"}, M::kPlaying},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_fakes();
        // A local component instead of m_nav, since each case needs a fresh start. OnNavError of
        // this one is not connected, so m_errors stays out of these cases.
        TNavigator nav;
        ASSERT_EQ(nav.StartUp(), 1);
        // Goes through the component's own commands, so that its motion and the navigator agree
        // before the case begins.
        if (c.before == Before::Paused) nav.SetPause(true);
        if (c.before == Before::Stopped) nav.Stop();
        // Set after the preparation, so a prohibition cannot get in the way of the pause or stop
        // above.
        fake::set("GetDisabledUOPs", c.uops);
        // Drops the calls of StartUp() and of the preparation, such as PauseOn(), which are not
        // part of the expected list.
        fake::take();
        c.command(nav);
        EXPECT_EQ(commands(), c.calls);
        EXPECT_EQ(nav.GetMotion(), c.motion);
    }
}

// The display window is given before the start, when there is no navigator to receive it.
// StartUp() has to pass it on, which shows as "SetConfig(1)".
TEST_F(DvdMode, CreateRecordAndDisplayWindowOnBinding) {
    platform::MessageQueue display;
    m_nav.SetDisplayHwnd(&display);
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kNotStarted);
    ASSERT_EQ(m_nav.StartUp(), 1);
    const Calls calls = commands();
    // Must be fatal: the next check reads calls[0], which does not exist in an empty list.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0], "Helmsman_Create(V:\\VIDEO_TS\\|/|656e,656e,656e,5553|1,2,6,0|lock)");
    EXPECT_TRUE(contains(calls, "SetConfig(1)"));
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kPlaying);
    EXPECT_EQ(m_nav.GetNumberOfTitles(), 5u);
    EXPECT_FALSE(m_nav.ProgramFolder().empty());  // found in the program folder
}

// The motion after StartUp() follows the domain: the stop domain 2 gives stopped, where the
// fixture's domain 6 gives playing.
TEST_F(DvdMode, StartUpInTheStopDomainIsStoppedAndTerminateUnbinds) {
    fake::set("GetDomain", 2);
    ASSERT_EQ(m_nav.StartUp(), 1);
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kStopped);
    fake::take();
    m_nav.Terminate();
    EXPECT_EQ(commands(), Calls{"Helmsman_Destroy()"});
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kNotStarted);
    EXPECT_FALSE(m_nav.IsBound());
    // Unbound: commands do nothing, queries answer the cache.
    m_nav.Play();
    m_nav.SetRate(2000);
    // Looks at the whole journal, where queries such as GetDomain() appear too, so an unbound
    // component may not ask the navigator anything either.
    EXPECT_TRUE(fake::take().empty());
    // Both answers were read while the component was bound: domain 2 at the start and 5 titles
    // from set_fakes().
    EXPECT_EQ(m_nav.GetDomain(), 2);
    EXPECT_EQ(m_nav.GetNumberOfTitles(), 5u);
}

// Outside a title the navigator names title 0, whose chapters it refuses
// to count: a title play it has not taken up yet reports no error.
TEST_F(DvdMode, NoTitleHasNoChapterCountToAskFor) {
    start();
    fake::set("GetTitle", 0);
    // If the component did ask for the chapters of title 0, this code would come back and could
    // surface in m_errors, which must stay empty.
    fake::set("ret.GetNumberOfPartOfTitles", 0x20003);
    // The fake still names title 0 after this call, which stands for a navigator that has accepted
    // the title play but not yet entered the title.
    m_nav.SetTitle(3);
    const Calls calls = fake::take();
    EXPECT_TRUE(contains(calls, "TitlePlay(3)"));
    EXPECT_FALSE(contains(calls, "GetNumberOfPartOfTitles(0)"));
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(m_nav.GetNumberOfPartOfTitles(), 10u) << "the count of the last title known stays";
    // Once the navigator names a real title, the component asks again, for title 3, and the new
    // count 7 replaces the kept 10.
    fake::set("GetTitle", 3);
    fake::set("ret.GetNumberOfPartOfTitles", 0);
    fake::set("GetNumberOfPartOfTitles", 7);
    EXPECT_EQ(m_nav.GetNumberOfPartOfTitles(), 7u);
    EXPECT_TRUE(contains(fake::take(), "GetNumberOfPartOfTitles(3)"));
}

// A failed creation must leave the component unbound and make StartUp() answer 0, with the
// navigator's code raised exactly once.
TEST_F(DvdMode, CreationFailureGoesToTheErrorEvent) {
    fake::set("ret.Helmsman_Create", 0x20008);
    EXPECT_EQ(m_nav.StartUp(), 0);
    EXPECT_EQ(m_errors, std::vector<std::int32_t>{0x20008});
    EXPECT_FALSE(m_nav.IsBound());
}

// Results are kept and raised by the commands that report them. NextPg fails here as well, but its
// code must not show up in the events.
TEST_F(DvdMode, EveryReportedFailureIsKeptAndRaised) {
    start();
    fake::set("ret.TitlePlay", 0x2000A);
    fake::set("ret.MenuCall", 0x2000C);
    fake::set("ret.NextPGSearch", 0x2000A);
    m_nav.SetTitle(1);
    m_nav.MenuCall(3);
    // The later failure replaces the earlier one: MenuCall's 0x2000C, not TitlePlay's 0x2000A.
    EXPECT_EQ(m_nav.LastResult(), 0x2000Cu);
    m_nav.NextPg();  // its result goes to no event
    EXPECT_EQ(m_errors, (std::vector<std::int32_t>{0x2000A, 0x2000C}));
    // GetLastError() asks the navigator itself, so it answers this code and not the 0x2000C kept
    // from MenuCall.
    fake::set("GetLastError", 0x40003);
    EXPECT_EQ(m_nav.GetLastError(), 0x40003u);
}

// Answers are changed after the start, so a query that only returned what StartUp() had read would
// fail.
TEST_F(DvdMode, QueriesRefreshTheCache) {
    start();
    fake::set("GetPosition", engine::pack_time(1, 2, 5, 7));
    fake::set("GetLength", engine::pack_time(2, 0, 0, 0));
    // In this mode the packed time passes through unchanged, frame 7 included; the conversion from
    // decimal digits belongs to graph mode.
    EXPECT_EQ(m_nav.GetPosition(), engine::pack_time(1, 2, 5, 7));
    EXPECT_EQ(engine::DvdTimeToSeconds(m_nav.GetLength()), 7200u);
    EXPECT_EQ(m_nav.GetAudioStreamString(1), "English");
    // With two streams, 1 is the last index. Index 2 is answered with "0" by the component alone,
    // and the check below makes sure the navigator was not asked.
    EXPECT_EQ(m_nav.GetAudioStreamString(2), "0");  // equal to the count: no call
    EXPECT_FALSE(contains(fake::take(), "GetAudioStreamString(2)"));
    EXPECT_EQ(m_nav.GetSubpictureStreamString(2), "French");
    EXPECT_EQ(m_nav.GetBrightness(), 128);  // the navigator leaves it
    // Only the two low bits are compared; others may be set without failing the test.
    EXPECT_EQ(m_nav.GetCapabilities() & 3u, 3u);
    fake::set("GetConfig.4", 1);
    EXPECT_TRUE(m_nav.GetIsPal());
    // The display flag and the stream number are separate answers: 0x40 turns the subpictures on,
    // and the number 4 is returned as it is.
    fake::set("GetSubpictureStream.display", 0x40);
    fake::set("GetSubpictureStream", 4);
    EXPECT_TRUE(m_nav.GetSubpictureEnabled());
    EXPECT_EQ(m_nav.GetSubpictureStream(), 4u);
    // Reading the rate also updates the motion: 54000 is a backward scan, although SetRate() was
    // not called.
    fake::set("GetRate", 54000);
    EXPECT_EQ(m_nav.GetRate(), 54000);
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kScanningBackward);
    EXPECT_EQ(m_nav.GetTimerInterval(), 1000u);
}

// Brightness, weave mode and video parameter share setting 3 and are told apart by the first
// number of their pair, as in {0,90} for brightness 90. The other three have a setting of their
// own and pass a single value, with true as 1 and false as 0.
TEST_F(DvdMode, SettingsPassTheirRecords) {
    start();
    m_nav.SetBrightness(90);
    m_nav.SetWeaveMode(true);
    m_nav.SetVideoParam(5);
    m_nav.SetDolbySurround(true);
    m_nav.SetAudioMute(true);
    m_nav.SetScreenMode(false);
    EXPECT_EQ(commands(), (Calls{"SetConfig(3,{0,90})", "SetConfig(3,{6,1})", "SetConfig(3,{7,5})", "SetConfig(5,1)",
                                "SetConfig(6,1)", "SetConfig(7,0)"}));
}

// The index is checked against a cached count, which stays 0 until a language is read. An index
// that would be valid on the disc is therefore refused before that.
TEST_F(DvdMode, MenuLanguageNeedsAnIndexBelowTheCountAndACode) {
    start();
    m_nav.SetMenuLanguage(0);  // the count is 0 until read
    EXPECT_TRUE(commands().empty());
    fake::set("GetNumberOfMenuLanguages", 2);
    fake::set("GetMenuLanguage", 0x6465);
    // This read also fetches the count of 2, and that is what allows SetMenuLanguage(1) below to
    // go through.
    EXPECT_EQ(m_nav.GetMenuLanguageString(1), "German");
    m_nav.SetMenuLanguage(1);
    // The navigator receives the language code 6465, not the index 1, while GetMenuLanguage()
    // keeps answering the index.
    EXPECT_EQ(commands(), (Calls{"MenuLanguageSelect(6465)"}));
    EXPECT_EQ(m_nav.GetMenuLanguage(), 1u);
}

// Run() does its work on alternate calls, recognised by the GetDomain() query it makes.
TEST_F(DvdMode, RunActsOnEverySecondCallAndFollowsTheDomain) {
    start();
    int acted = 0;
    bool previous = false;
    for (int i = 0; i < 6; ++i) {
        m_nav.Run();
        const bool now = contains(fake::take(), "GetDomain()");
        // The first call has no predecessor to compare with. Which of the two kinds it is does not
        // matter: six alternating calls act three times either way.
        if (i > 0) {
            EXPECT_NE(now, previous) << "call " << i;
        }
        previous = now;
        acted += now;
    }
    EXPECT_EQ(acted, 3);
    // The stop domain stops the motion; a title at normal rate plays again.
    fake::set("GetDomain", 2);
    // Two calls in a row, because exactly one of them acts, whichever turn it is.
    m_nav.Run();
    m_nav.Run();
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kStopped);
    fake::set("GetDomain", 6);
    // Coming back from stop needs both answers: the title domain 6 and the normal rate 1000.
    fake::set("GetRate", 1000);
    m_nav.Run();
    m_nav.Run();
    EXPECT_EQ(m_nav.GetMotion(), TNavigator::kPlaying);
}

// The text goes into the caller's buffer and the time is returned beside it; 0:1:2 with frame 3
// must arrive as one packed value.
TEST_F(DvdMode, CaptionLinesCarryTheirTime) {
    start();
    char text[1100] = {};
    engine::PackedTime time = 0;
    EXPECT_EQ(m_nav.GetCCIData(text, &time), 0u);
    EXPECT_STREQ(text, "caption line");
    EXPECT_EQ(time, engine::pack_time(0, 1, 2, 3));
    EXPECT_EQ(m_nav.InitCCI(), 0u);
}

// A message the component does not handle itself is passed on through WindowMessage. Delivery
// waits for the event loop, so the test runs it until something arrives, and then expects that one
// message and no other.
TEST_F(DvdMode, OtherMessagesToTheOwnerWindowGoOnToTheWindow) {
    std::vector<std::uint32_t> seen;
    QObject::connect(&m_nav, &TNavigator::WindowMessage, [&](const platform::Message& m) { seen.push_back(m.id); });
    platform::post_message(m_nav.OwnerWindow(), platform::kMessageEngineError, 0, 0);
    EXPECT_TRUE(testing_engine::process_until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<std::uint32_t>{platform::kMessageEngineError});
}
