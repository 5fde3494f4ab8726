// The one-second refresh per medium: the displays, keys and actions the
// panel shows for a DVD scripted from lsdvd's view of the test disc, the
// DVD's user-operation table, Video CD, audio CD and file playback; and a
// screenshot of the panel for each medium.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include "Bmbutton.h"
#include "Bmframe.h"
#include "PanelFixture.h"
#include "ResourceIds.h"
#include "ResourceText.h"
#include "Slider.h"

namespace {

// The titles of the test disc as lsdvd lists them (fixtures/dvd/lsdvd.txt).
std::vector<FakeNavigator::Title> TitlesFromLsdvd(QString* error) {
    // An unset variable gives "/dvd/lsdvd.txt". When the file cannot be opened, the path goes into
    // *error and the list comes back empty, and callers take the empty list as the sign to skip.
    const QString path = qEnvironmentVariable("ORVEX_FIXTURES") + "/dvd/lsdvd.txt";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + " is missing (tools/make-fixtures.sh)";
        return {};
    }
    std::vector<FakeNavigator::Title> titles;
    // Group 1, the title number, is matched but not used: titles are numbered by their order in
    // the list. Groups 2 to 4 are hours, minutes and seconds, and group 5 the chapters; the
    // fraction of a second is dropped.
    const QRegularExpression title(R"(^Title: (\d+), Length: (\d+):(\d+):(\d+)\.\d+ Chapters: (\d+))");
    const QRegularExpression audio(R"(^\s+Audio: \d+, Language: \S+ - (\S+))");
    // The name must be followed by a comma, which stays outside the capture; the audio pattern
    // above instead takes everything up to the next white space.
    const QRegularExpression subtitle(R"(^\s+Subtitle: \d+, Language: \S+ - (\S+),)");
    const QRegularExpression angles(R"(^\s+Number of Angles: (\d+))");
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // A title line opens a new entry, and the branches below add their line to the latest one,
        // so the result depends on the attributes following their title.
        if (auto m = title.match(line); m.hasMatch()) {
            FakeNavigator::Title t;
            // A length of 01:02:05 becomes 3600 + 120 + 5 = 3725 seconds, which is then packed
            // into the form the fake navigator works with.
            t.length = app::SecondsToPacked(m.captured(2).toUInt() * 3600 + m.captured(3).toUInt() * 60 + m.captured(4).toUInt());
            t.chapters = m.captured(5).toInt();
            titles.push_back(t);
        } else if (titles.empty()) {
            // Lines ahead of the first title are dropped here, since back() on an empty vector in
            // the branches below would be undefined.
            continue;
        } else if (line.contains("Format: PAL")) {
            titles.back().pal = true;
        } else if (auto a = audio.match(line); a.hasMatch()) {
            titles.back().audio.push_back(a.captured(1).toStdString());
        } else if (auto s = subtitle.match(line); s.hasMatch()) {
            titles.back().subpictures.push_back(s.captured(1).toStdString());
        } else if (auto g = angles.match(line); g.hasMatch()) {
            titles.back().angles = g.captured(1).toInt();
        }
    }
    return titles;
}

// The frame is dereferenced without a check, so the name has to be one that the panel knows.
int FrameOf(app::TMainCtrlForm& panel, const char* name) { return panel.Frame(name)->CurrentFrame(); }

QString ScreenshotFolder() {
    // The temporary folder is used only when the variable is unset. The result of mkpath is not
    // looked at; a folder that cannot be written shows up when an image is saved, and that message
    // names the folder.
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath() + "/orvex-screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Fills the title list while the fixture is constructed, so the titles are in place before a test
// calls Start(). Tests that need the real listing check for an empty list first and skip with the
// error text.
struct DvdPanel : PanelFixture {
    QString error;
    DvdPanel() { engines.titles = TitlesFromLsdvd(&error); }
};

TEST(Refresh, DvdDisplaysFollowTheTestDisc) {
    DvdPanel f;
    if (f.engines.titles.empty()) GTEST_SKIP() << f.error.toStdString();
    ASSERT_EQ(f.engines.titles.size(), 2u) << "the test disc has two titles";
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;

    // Title numbers start at 1 and the vector at 0, hence the t - 1 below.
    for (int t = 1; t <= static_cast<int>(f.engines.titles.size()); ++t) {
        const FakeNavigator::Title& title = f.engines.titles[static_cast<std::size_t>(t - 1)];
        SCOPED_TRACE("title " + std::to_string(t));
        nav.title = t;
        // Standing in the last chapter makes the chapter digits show the title's chapter count.
        nav.chapter = title.chapters;
        nav.audio = 0;
        nav.subpicture = 0;
        // One second before the end of the title.
        const std::uint32_t end = app::PackedToSeconds(title.length);
        // The title has to last at least one second, because end is unsigned and 0 - 1 would wrap
        // around. For a title of 6 seconds the position is 5: the digits show 05 and the knob
        // stands at 5 * 1000 / 6 = 833.
        nav.position = app::SecondsToPacked(end - 1);
        panel.Timer1Timer();

        // This holds because each pass of the loop ticks exactly once and nothing ticked before
        // it. Another Timer1Timer() call in this test above this line would upset the count.
        EXPECT_EQ(nav.runs, t) << "the navigator is pumped each tick";
        // A digit display shows digit n in frame n, so title 12 would be frames 1 and 2.
        EXPECT_EQ(FrameOf(panel, "LedTitle10"), t / 10);
        EXPECT_EQ(FrameOf(panel, "LedTitle01"), t % 10);
        EXPECT_EQ(FrameOf(panel, "LedPart10"), title.chapters / 10);
        EXPECT_EQ(FrameOf(panel, "LedPart01"), title.chapters % 10);
        EXPECT_EQ(FrameOf(panel, "LedSecond01"), static_cast<int>((end - 1) % 10));
        // Evaluated from left to right: 83 seconds give 83 % 60 = 23, then 23 / 10 = 2.
        EXPECT_EQ(FrameOf(panel, "LedSecond10"), static_cast<int>((end - 1) % 60 / 10));
        // The knob runs on a scale of 0 to 1000, and the integer division rounds down.
        EXPECT_EQ(panel.Slider()->KnobPos(), static_cast<int>((end - 1) * 1000 / end));
        EXPECT_EQ(panel.Button("BtnPlay")->CurrentFrame(), 1) << "playing shows the play key pressed";

        const bool several_audio = title.audio.size() >= 2;
        EXPECT_EQ(panel.Button("BtnLanguage")->isEnabled(), several_audio);
        // Frame 0 is the key's normal look and 2 its disabled look. A single audio stream leaves
        // nothing to choose, so the key needs at least two.
        EXPECT_EQ(panel.Button("BtnLanguage")->CurrentFrame(), several_audio ? 0 : 2);
        EXPECT_EQ(FrameOf(panel, "LedLanguage"), several_audio ? 1 : 0);
        // The number is the count of streams, not the current one, and it stays 0 for a lone
        // stream.
        EXPECT_EQ(FrameOf(panel, "LedLanguageNumber"), several_audio ? static_cast<int>(title.audio.size()) : 0);
        if (several_audio) {
            // nav.audio is 0, so the letters come from the first stream's name.
            EXPECT_EQ(FrameOf(panel, "LedLanguage1"), app::TMainCtrlForm::LetterFrame(title.audio[0], 1));
            EXPECT_EQ(FrameOf(panel, "LedLanguage2"), app::TMainCtrlForm::LetterFrame(title.audio[0], 2));
        }
        const bool subtitles = !title.subpictures.empty();
        EXPECT_EQ(panel.Button("BtnSubpicture")->isEnabled(), subtitles);
        EXPECT_EQ(FrameOf(panel, "LedSubpicture"), subtitles ? 1 : 0);
        // Unlike audio, a single subtitle stream is enough to enable the key and to be counted.
        EXPECT_EQ(FrameOf(panel, "LedSubpictureNumber"), static_cast<int>(title.subpictures.size()));
        bool english = false;
        // One English stream anywhere in the list is enough, whatever the case of its name.
        for (const auto& name : title.subpictures) english |= QString::fromStdString(name).toLower().contains("english");
        EXPECT_EQ(panel.Button("BtnCci")->isEnabled(), english) << "captions for English subtitles only";
        // This key shows its disabled look in frame 4, not in frame 2 as the language key does.
        EXPECT_EQ(panel.Button("BtnCci")->CurrentFrame(), english ? 0 : 4);
        EXPECT_EQ(panel.Button("BtnAngle")->isEnabled(), title.angles >= 2);
        EXPECT_EQ(panel.Overlay().Menu720x480->text(), title.pal ? "720 x 576" : "720 x 480");
        // Cleared after each title so that the next tick works out the picture size text again;
        // the next title may differ in PAL or NTSC.
        panel.TvSystemKnown = false;
    }
    // The test disc's first title: English letters on both displays.
    nav.title = 1;
    panel.Timer1Timer();
    // Letter frames count from A = 1, so E is 5 and N is 14; frame 0 stands for no letter.
    EXPECT_EQ(FrameOf(panel, "LedLanguage1"), 'E' - 'A' + 1);
    EXPECT_EQ(FrameOf(panel, "LedLanguage2"), 'N' - 'A' + 1);
    EXPECT_EQ(FrameOf(panel, "LedSubpicture1"), 'E' - 'A' + 1);
}

// Turning the subtitles off says so in the information line, in the
// language library's words.
TEST(Refresh, SubtitlesOffIsSaidInTheLanguage) {
    // Each language gets a fixture and panel of its own, with the language put into the options
    // before Start(). A skip inside the loop leaves the whole test, not just this round.
    for (const int language : {0x409, 0x411, 0x412}) {
        SCOPED_TRACE(language);
        DvdPanel f;
        if (f.engines.titles.empty()) GTEST_SKIP() << f.error.toStdString();
        f.options.language_id = language;
        auto& panel = f.Start();
        panel.DetectRequest = false;
        panel.EnterMedium(app::kMediaDvd);
        panel.Overlay().show();
        FakeNavigator& nav = *f.engines.navigator;
        nav.title = 1;
        nav.subpicture_enabled = true;
        // This tick sees the subtitles on and the next one sees them off, so the message is tested
        // on the change from one tick to the next.
        panel.Timer1Timer();
        nav.subpicture_enabled = false;
        panel.Timer1Timer();
        const platform::Library* lib = panel.LanguageLibrary();
        // The expected text is put together from the panel's own library, so the same check serves
        // each language.
        EXPECT_EQ(panel.Overlay().InfoText(), res::LoadLangText(lib, res::text::WordSubtitle) + " " +
                                                  res::LoadLangText(lib, res::text::WordOff));
        EXPECT_EQ(panel.Overlay().windowTitle(), res::LoadLangText(lib, res::text::MediumDvd))
            << "the video window is named after the medium";
    }
}

TEST(Refresh, LetterFramesOfStreamNames) {
    struct Case {
        const char* name;
        int first, second;
    };
    // Positions count from 1 and case does not matter. A letter counts only when another character
    // follows it: "fr" gives F = 6 but 0 for its final r, and "x" gives 0. In "9a-" the digit
    // gives 0, while the a, followed by a dash, gives 1. An empty name gives 0 for both.
    const Case cases[] = {{"English", 5, 14}, {"fr", 6, 0}, {"x", 0, 0}, {"", 0, 0}, {"9a-", 0, 1}, {"Ün", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(app::TMainCtrlForm::LetterFrame(c.name, 1), c.first) << c.name;
        EXPECT_EQ(app::TMainCtrlForm::LetterFrame(c.name, 2), c.second) << c.name;
    }
}

TEST(Refresh, UserOperationsSwitchKeysAndActions) {
    DvdPanel f;
    // One made-up title replaces whatever the fixture read, so this test runs without the lsdvd
    // listing.
    f.engines.titles = {{}};
    f.engines.titles[0].length = app::SecondsToPacked(600);
    // Two audio streams, one subtitle stream and two angles are the least that enable their keys.
    // With fewer, the keys would stay disabled even when the operation is allowed.
    f.engines.titles[0].audio = {"English", "Deutsch"};
    f.engines.titles[0].subpictures = {"English"};
    f.engines.titles[0].angles = 2;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    panel.Timer1Timer();

    // Ties one bit of the user-operation mask to the key and the action it governs; either may be
    // missing.
    struct Row {
        int bit;
        const char* button;  // null: none
        const char* action;  // null: none
        bool button_disabled_too;  // the key itself is disabled, not only its look
    };
    const Row rows[] = {
        {4, "BtnReturn", "ActionGoUp", false},       {6, "BtnPrevious", "ActionPrevious", false},
        {7, "BtnNext", "ActionNext", false},         {8, "BtnForwardScan", "ActionForwardScan", true},
        {9, "BtnBackwardScan", "ActionBackwardScan", true}, {10, "BtnTitle", "ActionTitleMenu", false},
        {11, nullptr, "ActionRootMenu", false},      {12, nullptr, "ActionSubpictureMenu", false},
        {13, nullptr, "ActionAudioMenu", false},     {14, nullptr, "ActionAngleMenu", false},
        {15, nullptr, "ActionChapterMenu", false},   {16, "BtnResume", "ActionResume", false},
        {19, "BtnPause", "ActionPause", false},      {20, "BtnLanguage", nullptr, true},
        {21, "BtnSubpicture", nullptr, true},        {22, "BtnAngle", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bit " + std::to_string(row.bit));
        // Forbidden comes first and allowed second, so each row also proves that the key and
        // action come back, and leaves them enabled for the next row.
        for (bool forbidden : {true, false}) {
            // A set bit forbids its operation. The assignment replaces the whole mask, so bit 8
            // gives 256 and no other operation is forbidden at that moment.
            nav.uops = forbidden ? 1u << row.bit : 0;
            panel.Timer1Timer();
            if (row.action) {
                EXPECT_EQ(panel.MainForm().Action(row.action)->isEnabled(), !forbidden);
            }
            if (row.button) {
                EXPECT_EQ(panel.Button(row.button)->CurrentFrame(), forbidden ? 2 : 0);
                // For the other keys only the look is checked here, not whether the widget is
                // enabled.
                if (row.button_disabled_too) {
                    EXPECT_EQ(panel.Button(row.button)->isEnabled(), !forbidden);
                }
            }
        }
    }
    // The bit for the forward scan governs the slow forward key and the step action as well.
    nav.uops = 1u << 8;
    panel.Timer1Timer();
    EXPECT_EQ(panel.Button("BtnSlowForward")->CurrentFrame(), 2);
    EXPECT_FALSE(panel.MainForm().Action("ActionStep")->isEnabled());
    // Three bits are set in one mask to check three menu entries in one tick. Bit 0 stays clear,
    // so the slider keeps the hand cursor that invites a click.
    nav.uops = (1u << 1) | (1u << 2) | (1u << 23);
    panel.Timer1Timer();
    EXPECT_FALSE(panel.Overlay().MenuChapterPopup->isEnabled());
    EXPECT_FALSE(panel.Overlay().MenuTitlePopup->isEnabled());
    EXPECT_FALSE(panel.Overlay().MenuKaraoke->isEnabled());
    EXPECT_EQ(panel.Slider()->cursor().shape(), Qt::PointingHandCursor);
    // Bit 0 alone forbids seeking by the slider, which then shows the plain arrow.
    nav.uops = 1;
    panel.Timer1Timer();
    EXPECT_EQ(panel.Slider()->cursor().shape(), Qt::ArrowCursor);
}

TEST(Refresh, DriveNotReadyWaitsItsTicksBeforeTheMessage) {
    PanelFixture f;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaDvd);
    f.engines.navigator->caps |= app::kCapsDriveNotReady;
    // With a countdown of 3, ticks one and two stay silent and the third brings the message. The
    // capability bit stays set, yet the fourth tick must not repeat it.
    panel.DriveNotReadyCountdown = 3;
    for (int i = 0; i < 2; ++i) panel.Timer1Timer();
    EXPECT_TRUE(f.messages.isEmpty());
    panel.Timer1Timer();
    EXPECT_EQ(f.messages.size(), 1);
    panel.Timer1Timer();
    EXPECT_EQ(f.messages.size(), 1) << "once";
}

TEST(Refresh, ChapterStepIsClampedToTheTitle) {
    PanelFixture f;
    f.engines.titles = {{}};
    f.engines.titles[0].chapters = 5;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    nav.chapter = 4;
    // The chapter carries over from row to row, so their order matters: 4 + 3 = 7 is cut to 5,
    // then 5 - 9 = -4 is raised to 0, then 0 + 2 = 2. The lower limit is 0, not 1.
    for (auto [step, expected] : {std::pair{3, 5}, {-9, 0}, {2, 2}}) {
        panel.ChapterStep = step;
        panel.Timer1Timer();
        EXPECT_EQ(nav.chapter, expected) << step;
        // The tick uses the step up; left standing, it would be applied again on the next tick.
        EXPECT_EQ(panel.ChapterStep, 0);
    }
}

TEST(Refresh, VideoCdTrackTimeAndTypedNumber) {
    PanelFixture f;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaVcd20);
    FakeVcdNavigator& vcd = *f.engines.vcd;
    EXPECT_EQ(FrameOf(panel, "LedPart01"), 10) << "Video CD 2.0 starts with blank digits";
    EXPECT_EQ(FrameOf(panel, "LedPart"), 2);
    vcd.track = 12;
    // 3725 seconds are 1:02:05, the digits expected below, and exactly half of 7450, which puts
    // the knob at 500.
    vcd.position = app::SecondsToPacked(3725);
    vcd.length = app::SecondsToPacked(7450);
    panel.Timer1Timer();
    EXPECT_EQ(FrameOf(panel, "LedPart10"), 1);
    EXPECT_EQ(FrameOf(panel, "LedPart01"), 2);
    EXPECT_EQ(FrameOf(panel, "LedHour01"), 1);
    EXPECT_EQ(FrameOf(panel, "LedMinute10"), 0);
    EXPECT_EQ(FrameOf(panel, "LedMinute01"), 2);
    EXPECT_EQ(FrameOf(panel, "LedSecond10"), 0);
    EXPECT_EQ(FrameOf(panel, "LedSecond01"), 5);
    EXPECT_EQ(panel.Slider()->KnobPos(), 500);
    EXPECT_EQ(panel.Overlay().Menu640x480->text(), "640 x 576") << "PAL Video CD";
    EXPECT_GE(panel.Overlay().height(), 288);

    // A typed number waits one tick and is passed on at the second, after which the entry returns
    // to 0 so that it is sent only once.
    panel.NumberEntry = 7;
    panel.Timer1Timer();
    EXPECT_TRUE(vcd.menu_calls.empty()) << "the first tick only counts";
    panel.Timer1Timer();
    // An assertion rather than an expectation, because the next line indexes the first element.
    ASSERT_EQ(vcd.menu_calls.size(), 1u);
    EXPECT_EQ(vcd.menu_calls[0], std::make_pair(4, 7));
    EXPECT_EQ(panel.NumberEntry, 0);

    // Paused and still both press the pause key, and the slow scan presses the forward scan key.
    // Only the first element is spelled as a pair; the braced ones after it take its type.
    for (auto [motion, pressed] : {std::pair{app::kMotionPaused, "BtnPause"}, {app::kMotionSlowScan, "BtnForwardScan"},
                                   {app::kMotionBackwardScan, "BtnBackwardScan"}, {app::kMotionStill, "BtnPause"}}) {
        vcd.motion = motion;
        panel.Timer1Timer();
        EXPECT_EQ(panel.Button(pressed)->CurrentFrame(), 1) << motion;
        EXPECT_EQ(panel.Button("BtnPlay")->CurrentFrame(), 0) << motion;
    }
    panel.StopAndRelease();
    // The fake is read after the release, so it has to outlive the panel's use of it.
    EXPECT_EQ(vcd.stops, 1);
    panel.EnterMedium(app::kMediaVcd11);
    EXPECT_EQ(FrameOf(panel, "LedPart01"), 0) << "Video CD 1.x shows 00";
    EXPECT_FALSE(panel.Button("VcdBtnReturn")->isEnabled());
}

TEST(Refresh, AudioCdPositionAndTrack) {
    PanelFixture f;
    FakeCdAudio cd;
    auto& panel = f.Start();
    // The panel gets a pointer to the test's own object, so cd must stay alive while the medium is
    // in use.
    panel.SetCdAudio(&cd);
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaAudioCd);
    EXPECT_FALSE(panel.Button("BtnForwardScan")->isEnabled());
    EXPECT_EQ(panel.Button("BtnSlowForward")->CurrentFrame(), 2);
    cd.track = 11;
    // The audio CD fake takes plain seconds, not packed time. The knob comes to 3725 * 1000 / 4000
    // = 931, rounded down from 931.25.
    cd.position = 3725;
    cd.length = 4000;
    panel.Timer1Timer();
    EXPECT_EQ(FrameOf(panel, "LedPart10"), 1);
    EXPECT_EQ(FrameOf(panel, "LedPart01"), 1);
    EXPECT_EQ(FrameOf(panel, "LedHour01"), 1);
    EXPECT_EQ(FrameOf(panel, "LedMinute10"), 0);
    EXPECT_EQ(FrameOf(panel, "LedMinute01"), 2);
    EXPECT_EQ(FrameOf(panel, "LedSecond10"), 0);
    EXPECT_EQ(FrameOf(panel, "LedSecond01"), 5);
    EXPECT_EQ(panel.Slider()->KnobPos(), 931);
    panel.NumberEntry = 4;
    panel.Timer1Timer();
    panel.Timer1Timer();
    // Comparing the whole list shows that the number was sent once, at the second tick, as on a
    // Video CD.
    EXPECT_EQ(cd.tracks_set, std::vector<int>{4});
    // Emptied so that the comparison below sees just the calls made by StopAndRelease(), in their
    // order.
    cd.log.calls.clear();
    panel.StopAndRelease();
    EXPECT_EQ(cd.log.calls, (std::vector<std::string>{"SetMotion(3)", "Close()"})) << "stopped, then closed";
}

TEST(Refresh, FileStatesAndTheSeek) {
    PanelFixture f;
    auto& panel = f.Start();
    auto player = std::make_unique<FakeFilePlayer>();
    // Taken before the move, after which the unique_ptr is empty and the panel's side owns the
    // player. The reference is still read after StopAndRelease(), so the player must survive that
    // call.
    FakeFilePlayer& file = *player;
    panel.SetFilePlayer(std::move(player));
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaFile);
    EXPECT_EQ(FrameOf(panel, "LedDiscType"), 5);
    EXPECT_FALSE(panel.Button("BtnNext")->isEnabled());
    EXPECT_FALSE(panel.Button("BtnTitle")->isEnabled());
    EXPECT_FALSE(panel.Button("VcdBtn3")->isEnabled());
    file.length = app::SecondsToPacked(200);
    file.position = app::SecondsToPacked(50);
    // Each state presses its own key. Length and position stay the same throughout, so the knob
    // afterwards stands at 50 * 1000 / 200 = 250.
    for (auto [state, pressed] : {std::pair{app::kFilePlaying, "BtnPlay"}, {app::kFilePaused, "BtnPause"},
                                  {app::kFileSlowForward, "BtnSlowForward"}, {app::kFileFastForward, "BtnForwardScan"},
                                  {app::kFileBackwardScan, "BtnBackwardScan"}, {app::kFileStopped, "BtnStop"}}) {
        file.state = state;
        panel.Timer1Timer();
        EXPECT_EQ(panel.Button(pressed)->CurrentFrame(), 1) << state;
    }
    EXPECT_EQ(panel.Slider()->KnobPos(), 250);
    // Knob position 750 of 1000 in a file of 200 seconds asks for second 150.
    panel.Slider()->SetKnobPos(750);
    panel.SliderClick();
    EXPECT_EQ(file.last["SetPosition"], app::SecondsToPacked(150));
    // Cleared so that an empty record proves the second click made no call at all. The two clicks
    // have to run within one second of each other for this to hold.
    file.last.clear();
    panel.SliderClick();
    EXPECT_TRUE(file.last.empty()) << "a second seek within a second is ignored";
    panel.StopAndRelease();
    EXPECT_EQ(file.closes, 1);
    EXPECT_EQ(FrameOf(panel, "LedDiscType"), 0);
}

// A file has no title, chapter, menu or stream to pick: its panel shows no
// digits for them and no keys for them; a disc afterwards has them again.
TEST(Refresh, AFilesPanelShowsWhatAFileHas) {
    PanelFixture f;
    auto& panel = f.Start();
    panel.SetFilePlayer(std::make_unique<FakeFilePlayer>());
    panel.DetectRequest = false;
    const char* disc_only[] = {"LedTitle10", "LedTitle01", "LedPart10", "LedPart01", "BtnTitle", "BtnMenu",
                               "BtnLanguage", "BtnSubpicture", "BtnAngle", "BtnUp", "BtnSelect", "VcdBtn3", "BtnCci"};
    // The loops below dereference these controls, so the test stops here if the skin lacks one.
    for (const char* name : disc_only) ASSERT_TRUE(panel.Skin().Control(name)) << name;
    panel.EnterMedium(app::kMediaDvd);
    // isVisibleTo() asks whether the control would show if the panel did, so the result does not
    // depend on the panel being on screen.
    for (const char* name : disc_only) EXPECT_TRUE(panel.Skin().Control(name)->isVisibleTo(&panel)) << name;
    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaFile);
    for (const char* name : disc_only) EXPECT_FALSE(panel.Skin().Control(name)->isVisibleTo(&panel)) << name;
    // The time digits and the transport keys apply to a file too and have to stay.
    for (const char* name : {"LedHour01", "LedMinute10", "LedSecond01", "BtnPlay", "BtnStop", "BtnPause"})
        EXPECT_TRUE(panel.Skin().Control(name)->isVisibleTo(&panel)) << name;
    panel.StopAndRelease();
    // Back to a disc, to prove that the file's layout is undone rather than left behind.
    panel.EnterMedium(app::kMediaDvd);
    for (const char* name : disc_only) EXPECT_TRUE(panel.Skin().Control(name)->isVisibleTo(&panel)) << name;
}

// The panel as it looks in play for each medium, saved for a look.
TEST(Refresh, ScreenshotsOfEachMedium) {
    DvdPanel f;
    // Without the listing a made-up title stands in, so the pictures are still produced. The
    // values follow the order of the members: length, chapters, PAL, audio, subpictures, angles.
    if (f.engines.titles.empty()) f.engines.titles = {{app::SecondsToPacked(6), 3, true, {"English", "Francais"}, {"English"}, 1}};
    auto& panel = f.Start();
    panel.DetectRequest = false;
    const QString folder = ScreenshotFolder();
    auto save = [&](const char* name) {
        const QImage image = panel.grab().toImage();
        EXPECT_FALSE(image.isNull());
        // grab() returns device pixels while size() is in logical ones; at a ratio of 2 the image
        // is twice as wide and high as the panel.
        EXPECT_EQ(image.size(), panel.size() * panel.devicePixelRatio());
        EXPECT_TRUE(image.save(folder + "/player-panel-" + name + ".png")) << folder.toStdString();
        return image;
    };
    // Taken before any medium is entered.
    save("idle");

    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    nav.title = 1;
    nav.chapter = 2;
    nav.position = app::SecondsToPacked(4);
    panel.Timer1Timer();
    const QImage dvd = save("dvd");

    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaVcd20);
    f.engines.vcd->track = 3;
    // 83 seconds read as 1:23 on the displays.
    f.engines.vcd->position = app::SecondsToPacked(83);
    f.engines.vcd->length = app::SecondsToPacked(300);
    panel.Timer1Timer();
    const QImage vcd = save("videocd");
    EXPECT_NE(dvd, vcd) << "the Video CD layout differs";

    panel.StopAndRelease();
    FakeCdAudio cd;
    cd.track = 5;
    // Plain seconds again: 125 is 2:05.
    cd.position = 125;
    cd.length = 240;
    panel.SetCdAudio(&cd);
    panel.EnterMedium(app::kMediaAudioCd);
    panel.Timer1Timer();
    save("audiocd");

    panel.StopAndRelease();
    auto player = std::make_unique<FakeFilePlayer>();
    // Set through the pointer before it is moved away below. The file lasts 1:30:00 and stands at
    // 45:10, just past the middle of the slider.
    player->length = app::SecondsToPacked(5400);
    player->position = app::SecondsToPacked(2710);
    panel.SetFilePlayer(std::move(player));
    panel.EnterMedium(app::kMediaFile);
    panel.Timer1Timer();
    save("file");
}

}  // namespace
