// The control panel's life cycle, settings appliers, stream choice and
// window and device events, with fake engine components.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QTest>
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBrowser>
#include <algorithm>
#include <functional>
#include <fstream>

#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "PanelFixture.h"
#include "AboutForm.h"
#include "Actions.h"
#include "CaptionBrowser.h"
#include "LanguageChoice.h"
#include "PanelDialogs.h"
#include "ResourceIds.h"
#include "SkinLibraries.h"
#include "ResourceText.h"
#include "VideoSizing.h"

namespace {

// The start runs in two stages. Creating and showing the panel loads the skin, the language
// library and the password file, and the initialisation timer's first tick makes the engines.
// Start(false) returns between the two, so the checks before the first wait see the first stage
// alone. Closing then has to write the settings file with the panel's position.
TEST(Panel, StartsToAShownPanelAndMakesTheEnginesOnTheFirstTick) {
    PanelFixture f;
    auto& panel = f.Start(false);
    EXPECT_TRUE(panel.Shown());
    EXPECT_FALSE(panel.Terminated());
    EXPECT_EQ(panel.windowTitle(), "Orvex Player");
    EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join("|").toStdString();
    EXPECT_GT(panel.width(), 100);
    // The panel takes its size from the skin's background control, so another skin may give
    // another size.
    EXPECT_EQ(panel.size(), panel.Skin().Control("MainCtrlImage")->size());
    ASSERT_NE(panel.LanguageLibrary(), nullptr);
    EXPECT_FALSE(panel.Skin().Control("BtnEject")->toolTip().isEmpty());
    EXPECT_FALSE(panel.Skin().Control("LedHour01")->isEnabled()) << "displays take no input";
    EXPECT_EQ(Bytes(f.options.password_path).size(), app::kPasswordFileSize) << "a fresh password file";
    EXPECT_TRUE(panel.DetectRequest);
    EXPECT_TRUE(panel.InitializationTimer().isActive());
    // Nothing has waited on the event loop since the panel was shown, so the timer cannot have
    // fired yet. A wait placed above this line could let the tick through and make the check fail.
    EXPECT_EQ(panel.Navigator(), nullptr) << "the engines come with the first tick";

    // The real interval is waited out here, while Start() with its default argument shortens it to
    // 0.
    ASSERT_TRUE(WaitFor([&] { return panel.Navigator() != nullptr; }));
    EXPECT_FALSE(panel.InitializationTimer().isActive());
    EXPECT_TRUE(panel.Timer1().isActive());
    EXPECT_EQ(f.engines.navigator->display, &panel.Overlay());
    EXPECT_EQ(f.engines.navigator->drive_letter, 'D');
    EXPECT_EQ(f.engines.vcd->drive_letter, 'D');
    EXPECT_TRUE(panel.Mixer1().IsOpen());

    // The first tick detects the medium (drive D holds none here).
    ASSERT_TRUE(WaitFor([&] { return !panel.DetectRequest; }));
    // The detection request is dropped even when the drive turns out empty, so "no medium" is a
    // finished result and not a pending one.
    EXPECT_EQ(panel.MediaType, app::kMediaNone);

    panel.close();
    EXPECT_TRUE(panel.Closed());
    EXPECT_TRUE(QFile::exists(f.options.settings_path));
    EXPECT_EQ(app::LoadSettings(f.options.settings_path).ControlPosition, panel.pos());
}

// A saved position is pulled back so that the whole panel lies on the available desktop. Negative
// coordinates become 0, and those too large put the panel flush with the right or bottom edge.
// Each case has a fixture, and so a settings file, of its own.
TEST(Panel, SavedPositionIsKeptOnTheDesktop) {
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint saved;
        bool flush_right, flush_bottom;
        QPoint expected;  // when not flush
    };
    const Case cases[] = {
        {{-50, -7}, false, false, {0, 0}},
        {{100000, 10}, true, false, {0, 10}},
        {{10, 100000}, false, true, {10, 0}},
        {{240, 420}, false, false, {240, 420}},
    };
    for (const Case& c : cases) {
        PanelFixture f;
        app::PlayerSettings s;
        s.ControlPosition = c.saved;
        // The file must exist before Start, because the panel takes its position from it while
        // starting. Its folder is not there yet in the new temporary directory, so SaveSettings
        // has to make it.
        ASSERT_TRUE(app::SaveSettings(s, f.options.settings_path));
        auto& panel = f.Start(false);
        // With a desktop 800 wide and a panel 500 wide, a saved x of 100000 gives 800 - 500 = 300.
        // A saved x of 240 is below 300 and stays 240, but on a desktop only 700 wide it would
        // become 200.
        const int x = c.flush_right ? desktop.width() - panel.width() : std::min(c.expected.x(), desktop.width() - panel.width());
        const int y = c.flush_bottom ? desktop.height() - panel.height() : std::min(c.expected.y(), desktop.height() - panel.height());
        // The lower bound of 0 is applied last: on a desktop smaller than the panel the
        // differences above are negative, and the top left corner wins over the far edge.
        EXPECT_EQ(panel.pos(), QPoint(std::max(0, x), std::max(0, y))) << c.saved.x() << "," << c.saved.y();
    }
}

// With no settings file there is no saved position, so the panel goes to the bottom centre of the
// desktop. The video window is centred too and gets the space above it.
TEST(Panel, AFirstStartPutsThePanelUnderTheVideoWindow) {
    PanelFixture f;  // no settings file yet
    auto& panel = f.Start(false);
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect panel_frame = panel.frameGeometry();
    EXPECT_EQ(panel_frame.bottom(), desktop.bottom());
    // Centres are whole pixels, so an odd difference in width leaves them one apart. The tolerance
    // of 1 allows for that rounding.
    EXPECT_LE(std::abs(panel_frame.center().x() - desktop.center().x()), 1);

    // Grown to a full-size picture, the video window ends above the panel
    // wherever the desktop has the room.
    app::TOverlayForm& video = panel.Overlay();
    video.SetClientSize(app::kFullPictureSize.width(), app::kFullPictureSize.height());
    const QRect video_frame = video.frameGeometry();
    // Frame heights are added, not client heights, because title bars and borders need room as
    // well. A panel of 300 and a video window of 500 fit a desktop of 1000 without overlap; on one
    // of 768 they cannot, and the video window is then expected at the top edge.
    if (desktop.height() >= panel_frame.height() + video_frame.height())
        EXPECT_LE(video_frame.bottom(), panel_frame.top()) << "the video window covers the panel";
    else
        EXPECT_EQ(video_frame.top(), desktop.top());
    EXPECT_LE(std::abs(video_frame.center().x() - desktop.center().x()), 1);
}

// The mixer opener reads with_mixer when the panel calls it, so the flag has to be set before
// Start. Both ways to a command must be off: the skin's key, which shows frame 1, and the action
// of the same name.
TEST(Panel, WithoutAMixerTheVolumeKeysAreOff) {
    PanelFixture f;
    f.with_mixer = false;
    auto& panel = f.Start(false);
    EXPECT_FALSE(panel.Mixer1().IsOpen());
    for (const char* name : {"BtnVolumeDown", "BtnVolumeUp", "BtnMute"}) EXPECT_EQ(panel.Button(name)->CurrentFrame(), 1) << name;
    for (const char* name : {"ActionVolumeDown", "ActionVolumeUp", "ActionMute"})
        EXPECT_FALSE(panel.MainForm().Action(name)->isEnabled()) << name;
}

// Failed loads are collected before the start is given up: two messages appear in each case. In
// the first case terminate is also counted, and it is called once, not once per message.
TEST(Panel, MissingSkinsOrLanguageEndTheStartWithTheirMessage) {
    {
        PanelFixture f;
        QTemporaryDir empty;
        f.options.program_folder = empty.path();
        auto& panel = f.Start(false);
        EXPECT_TRUE(panel.Terminated());
        EXPECT_EQ(f.terminations, 1);
        ASSERT_EQ(f.messages.size(), 2);
        // The messages name the libraries with the ending .dll, although the language library on
        // disk ends in .so, as the copy below shows.
        EXPECT_TRUE(f.messages[0].startsWith("Cannot load " + empty.path() + "/Skins/graphite.dll"));
        EXPECT_TRUE(f.messages[1].startsWith("Cannot load " + empty.path() + "/shellface.dll"));
        EXPECT_FALSE(panel.Shown());
    }
    {
        PanelFixture f;
        QTemporaryDir folder;
        // With this one library in the folder the second message changes: the language library now
        // loads, and the start stops at the next file it needs.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(platform::program_folder()) + "/shellface.so",
                                folder.filePath("shellface.so")));
        f.options.program_folder = folder.path();
        auto& panel = f.Start(false);
        EXPECT_TRUE(panel.Terminated());
        ASSERT_EQ(f.messages.size(), 2) << f.messages.join("|").toStdString();
        EXPECT_EQ(f.messages[1], "File loading Error \n" + folder.path() + "/orvex.dll");
    }
}

// The file has exactly the right length, so its size cannot be what gives it away: the content
// itself has to be checked. The start ends with one message that holds the path.
TEST(Panel, ForeignPasswordFileEndsTheStart) {
    PanelFixture f;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before Start reads it.
    std::ofstream(f.options.password_path, std::ios::binary) << std::string(app::kPasswordFileSize, 'x');
    auto& panel = f.Start(false);
    EXPECT_TRUE(panel.Terminated());
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.messages[0], "\n" + QString::fromStdString(f.options.password_path));
}

// Two runs share one fixture and so one password file. The first changes nothing and must leave
// the bytes alone; the second changes the level and must have it on disk once the panel has
// closed.
TEST(Panel, PasswordFileIsWrittenOnlyWhenSomethingChanged) {
    PanelFixture f;
    ASSERT_TRUE(app::WritePasswordFile(f.options.password_path, {"secret", 6}));
    const auto before = Bytes(f.options.password_path);
    {
        auto& panel = f.Start(false);
        EXPECT_EQ(panel.Password, "secret");
        EXPECT_EQ(panel.ParentalLevel, 6);
        panel.close();
    }
    EXPECT_EQ(Bytes(f.options.password_path), before) << "untouched: its random filler would differ";
    {
        // Start builds the new panel before the assignment destroys the old one, so for a moment
        // both exist. The old one has to be closed by then, as it is above.
        auto& panel = f.Start();
        panel.SetParentalLevel(8);
        panel.close();
    }
    EXPECT_EQ(app::ReadPasswordFile(f.options.password_path).record.level, 8);
}

// A query to suspend releases both navigators at once, but the sleep may not follow. The panel
// therefore restarts them by itself after a quiet spell, and a resume event starts that spell
// afresh. Without the restart a refused suspend would leave a player that cannot play.
TEST(Panel, RefusedOrNotASuspendNeverLeavesThePlayerWithoutEngines) {
    PanelFixture f;
    auto& panel = f.Start();
    ASSERT_NE(panel.Navigator(), nullptr);
    // This shortens the quiet spell to 300 ms, which is also the lower limit measured at the end
    // of the test.
    panel.SetRestartQuietMs(300);
    // The start may leave its own detection request set. Cleared here, it cannot be taken below
    // for one made by the restart.
    panel.DetectRequest = false;
    EXPECT_FALSE(panel.PowerBroadcast(app::kPowerQuerySuspend)) << "the request is never refused";
    EXPECT_EQ(panel.Navigator(), nullptr);
    EXPECT_EQ(panel.VcdNavigator(), nullptr);
    EXPECT_NE(panel.DiscManager(), nullptr) << "the disc manager stays";
    // No resume follows (the suspend did not happen): the engines come back anyway.
    ASSERT_TRUE(WaitFor([&] { return panel.Navigator() != nullptr; }));
    // The count shows that a second navigator was made, not the first one kept. Pointers and
    // references to the first one must not be used from here on.
    EXPECT_EQ(f.engines.navigators_made, 2);
    EXPECT_TRUE(panel.DetectRequest || panel.Timer1().isActive());

    // A real sleep: release, resume, and the restart waits for the quiet spell after the resume.
    panel.PowerBroadcast(app::kPowerQuerySuspend);
    QElapsedTimer clock;
    // The clock starts just before the resume event. Started after it, the measured time could
    // fall a little short of 300 ms even when the panel waits the full spell.
    clock.start();
    panel.PowerBroadcast(app::kPowerResumeSuspend);
    ASSERT_TRUE(WaitFor([&] { return panel.Navigator() != nullptr; }));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(f.engines.navigators_made, 3);
}

// Device events carry a mask of drives, and the panel acts when the selected drive, here D, is
// among them. An arrival only sets a flag for later, while a removal stops a disc's playback at
// once. A media file does not depend on the drive and ignores the removal.
TEST(Panel, DiscEventsOfTheSelectedDriveStartAndStopPlayback) {
    PanelFixture f;
    auto& panel = f.Start();
    ASSERT_NE(f.engines.disc, nullptr);
    panel.DeviceChange(app::kDeviceArrival, app::UnitMaskOf('E'));
    EXPECT_FALSE(panel.MediumArrived) << "another drive";
    // One event can name several drives, so the mask has to be tested for D's bit. Comparing it
    // with D's mask as a whole would pass over this event.
    panel.DeviceChange(app::kDeviceArrival, app::UnitMaskOf('D') | app::UnitMaskOf('E'));
    EXPECT_TRUE(panel.MediumArrived);
    panel.MediumArrived = false;

    panel.EnterMedium(app::kMediaFile);
    panel.DeviceChange(app::kDeviceRemoveComplete, app::UnitMaskOf('D'));
    EXPECT_EQ(panel.MediaType, app::kMediaFile) << "a file plays on regardless";

    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaDvd);
    // The video window is shown by hand so that the removal has something to hide; otherwise the
    // check on its visibility could pass without any work done.
    panel.Overlay().show();
    EXPECT_EQ(panel.Frame("LedDiscType")->CurrentFrame(), 1);
    panel.DeviceChange(app::kDeviceRemoveComplete, app::UnitMaskOf('D'));
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
    EXPECT_EQ(panel.Frame("LedDiscType")->CurrentFrame(), 0);
    EXPECT_FALSE(panel.Overlay().isVisible());
    // This count covers the whole test: of the file's StopAndRelease and the disc's removal, just
    // one has reached the DVD navigator.
    EXPECT_EQ(f.engines.navigator->stops, 1);
}

// The whole path of a disc change is run here: the fake disc manager reports an event, the panel
// marks the medium as arrived, and a timer tick detects and starts it. DeviceChange is not called
// directly, unlike in the test above.
TEST(Panel, DiscManagerMediaEventsArriveAsDeviceMessages) {
    const QString folder = qEnvironmentVariable("ORVEX_FIXTURES") + "/dvd/folder";
    if (!QFileInfo::exists(folder + "/VIDEO_TS")) GTEST_SKIP() << "fixture missing: the test disc folder";
    // It is declared before the fixture, so the drive table is in place when the panel reads it.
    // It is also destroyed after the fixture, so the old table returns only when the panel is
    // gone.
    ScopedDrives drives("D=" + folder);
    PanelFixture f;
    auto& panel = f.Start();
    ASSERT_TRUE(WaitFor([&] { return f.engines.navigator->startups == 1; })) << "the first tick starts the medium";
    EXPECT_EQ(panel.MediaType, app::kMediaDvd);
    EXPECT_TRUE(panel.MediumStarted);
    panel.StopAndRelease();
    EXPECT_FALSE(panel.MediumStarted);
    f.engines.disc->media_events = {2};
    ASSERT_TRUE(WaitFor([&] { return f.engines.navigator->startups == 2; }))
        << "a new disc in drive D starts on the next tick";
    EXPECT_TRUE(panel.MediumStarted);
    EXPECT_TRUE(panel.DiscInsertedSeen());
}

// Each applier keeps the value in the panel and hands it to the components it concerns. Values out
// of range are either replaced, as with the parental level, or refused, as with the drive index.
TEST(Panel, AppliersStoreAndForward) {
    PanelFixture f;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;

    // Levels 6 and 8 are kept, while 3, 0 and 99 become 1. The navigator must receive the
    // corrected level and not the given one.
    for (auto [given, applied] : {std::pair{3, 1}, {6, 6}, {8, 8}, {0, 1}, {99, 1}}) {
        panel.SetParentalLevel(given);
        EXPECT_EQ(panel.ParentalLevel, applied) << given;
        EXPECT_EQ(nav.parental, applied);
    }
    panel.SelectDrive(2, true);  // two drives: index 2 is out of range
    EXPECT_EQ(panel.Settings.DriveIndex, 0);
    // Index 0 is drive D and index 1 is drive E. The choice has to reach the disc manager and both
    // navigators, or they would work on different drives.
    panel.SelectDrive(1, false);
    EXPECT_EQ(panel.Settings.DriveIndex, 1);
    EXPECT_FALSE(f.engines.disc->is_cd_rom);
    EXPECT_EQ(nav.drive_letter, 'E');
    EXPECT_EQ(f.engines.vcd->drive_letter, 'E');

    panel.SetVideoParam(0x112233);
    EXPECT_EQ(panel.Settings.VideoParam, 0x112233u);
    // The lookup uses count because indexing would insert the key. The value is stored without a
    // medium, but goes to the navigator only once a DVD has been entered.
    EXPECT_EQ(nav.last.count("VideoParam"), 0u) << "no medium, no engine call";
    panel.EnterMedium(app::kMediaDvd);
    panel.SetVideoParam(0x445566);
    EXPECT_EQ(nav.last["VideoParam"], 0x445566);
    panel.SetScanMode(2);
    EXPECT_EQ(nav.last["ScanMode"], 2);
    panel.SetAspectRatio(false);
    EXPECT_EQ(nav.last["AspectRatio"], 0);
    panel.SetDolbySurround(false);
    EXPECT_EQ(nav.last["DolbySurround"], 0);

    panel.SetSoundConnection(1);
    EXPECT_EQ(panel.Settings.SoundConnect, 1);
    EXPECT_EQ(panel.Mixer1().SrcLine(), static_cast<TSrcLine>(2));
}

// Window coordinates are scaled to the space in which the medium defines its menus: 720 by 480 for
// this DVD, 720 by 576 once the title is PAL, and 256 by 256 for a Video CD. Activating and
// selecting use the same scaling.
TEST(Panel, PointerMapsIntoTheMenusSpace) {
    PanelFixture f;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    panel.Overlay().resize(640, 480);
    panel.EnterMedium(app::kMediaDvd);
    panel.ActivatePoint(639, 479);
    ASSERT_EQ(nav.activated.size(), 1u);
    // On a window of 640 by 480, x is 639 * 720 / 640 = 718.875, cut to 718, and y is 479 * 480 /
    // 480 = 479. Rounding up instead would give 719.
    EXPECT_EQ(nav.activated[0], std::make_pair(718, 479));
    nav.titles = {{}};
    nav.titles[0].pal = true;
    nav.over_button = true;
    panel.SelectPoint(320, 240);
    ASSERT_EQ(nav.selected.size(), 1u);
    // For PAL, x is 320 * 720 / 640 = 360 and y is 240 * 576 / 480 = 288. With the NTSC height y
    // would have stayed 240.
    EXPECT_EQ(nav.selected[0], std::make_pair(360, 288));
    EXPECT_EQ(panel.Overlay().cursor().shape(), Qt::PointingHandCursor);
    nav.motion = app::kMotionStopped;
    panel.SelectPoint(1, 1);
    EXPECT_EQ(nav.selected.size(), 1u) << "not while stopped";

    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaVcd20);
    panel.ActivatePoint(320, 240);
    ASSERT_EQ(f.engines.vcd->activated.size(), 1u);
    // Half of the window in both directions is half of 256, whatever the window's own proportions
    // are.
    EXPECT_EQ(f.engines.vcd->activated[0], std::make_pair(128, 128));
    nav.domain = app::kDomainTitleSetMenu;
    EXPECT_TRUE(panel.IsInDvdMenu());
    nav.domain = 2;
    EXPECT_FALSE(panel.IsInDvdMenu());
}

// The menus are built from the navigator's current state, and the panel's popup and the video
// window's popup must list the same entries. Audio and subtitle streams count from 0 but are
// captioned from 1; angles count from 1 in both places.
TEST(Panel, StreamMenusListTheNavigatorsStreams) {
    PanelFixture f;
    // The titles are given to the factory before Start, so the navigator has them as soon as it is
    // made.
    f.engines.titles = {{}};
    f.engines.titles[0].audio = {"English", "", "Deutsch"};
    f.engines.titles[0].subpictures = {"English", ""};
    f.engines.titles[0].angles = 3;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    panel.EnterMedium(app::kMediaDvd);
    nav.audio = 1;
    panel.BuildAudioMenu(true);
    auto captions = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions()) list << a->text() + (a->isChecked() ? "*" : "");
        return list;
    };
    // Stream 1 has no name and gets its number instead, 1 + 1 = 2. It is also the current stream,
    // which gives it the check mark.
    EXPECT_EQ(captions(&panel.PopupAudioLanguage()), QStringList({"English", "Audio 2*", "Deutsch"}));
    EXPECT_EQ(captions(panel.Overlay().MenuAudioPopup), QStringList({"English", "Audio 2*", "Deutsch"}));

    nav.subpicture_enabled = false;
    panel.BuildSubpictureMenu(true);
    EXPECT_EQ(captions(&panel.PopupSubpictureLanguage()), QStringList({"English", "Subtitle 2", "Off*"}));
    EXPECT_EQ(captions(panel.Overlay().MenuSubtitlePopup), QStringList({"English", "Subtitle 2", "Off*"}));
    // Triggering an entry does the same as the user's click. Choosing a subtitle stream has to
    // switch subtitles on as well, since they were off until now.
    panel.PopupSubpictureLanguage().actions()[1]->trigger();
    EXPECT_EQ(nav.subpicture, 1);
    EXPECT_TRUE(nav.subpicture_enabled);
    panel.BuildSubpictureMenu(true);
    EXPECT_EQ(captions(&panel.PopupSubpictureLanguage()), QStringList({"English", "Subtitle 2*", "Off"}));

    nav.angle = 2;
    panel.BuildAngleMenu(true);
    EXPECT_EQ(captions(&panel.PopupAngle()), QStringList({"Angle 1", "Angle 2*", "Angle 3"}));
    panel.PopupAngle().actions()[2]->trigger();
    EXPECT_EQ(nav.angle, 3);

    panel.BuildMenuLanguageList(true);
    EXPECT_EQ(panel.MenuLanguages(), QStringList({"English", "Deutsch"}));
    panel.close();
    // Closing does not destroy the panel, which the fixture still owns, so its menus can still be
    // examined.
    EXPECT_TRUE(panel.PopupAudioLanguage().actions().isEmpty()) << "emptied at close";
    EXPECT_TRUE(panel.MenuLanguages().isEmpty());
}

// The keys move to the next choice and go round at the end. The audio key passes over streams that
// cannot be selected, the subtitle key has "off" as one more position after the last stream, and
// the angle key goes from the last angle back to 1.
TEST(Panel, StreamKeysStepThroughTheStreams) {
    PanelFixture f;
    f.engines.titles = {{}};
    f.engines.titles[0].audio = {"English", "Francais", "Deutsch"};
    f.engines.titles[0].subpictures = {"English", "Francais"};
    f.engines.titles[0].angles = 3;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    panel.EnterMedium(app::kMediaDvd);

    // Only streams 0 and 2 can be chosen; from 2 the key goes round to 0.
    nav.audio_selectable = {true, false, true};
    nav.audio = 0;
    panel.BtnLanguageClick();
    EXPECT_EQ(nav.audio, 2) << "stream 1 is passed over";
    panel.BtnLanguageClick();
    EXPECT_EQ(nav.audio, 0);

    // off -> 0 -> 1 -> off -> 0
    nav.subpicture_enabled = false;
    std::vector<std::pair<bool, int>> seen;
    for (int i = 0; i < 4; ++i) {
        panel.BtnSubpictureClick();
        // While subtitles are off the stream number means nothing, so -1 is recorded in its place
        // and a leftover number cannot upset the comparison.
        seen.emplace_back(nav.subpicture_enabled, nav.subpicture_enabled ? nav.subpicture : -1);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{true, 0}, {true, 1}, {false, -1}, {true, 0}}));

    nav.angle = 3;
    panel.BtnAngleClick();
    EXPECT_EQ(nav.angle, 1);
    panel.BtnAngleClick();
    EXPECT_EQ(nav.angle, 2);
}

TEST(Panel, MixerChangesShowOnTheGaugeAndTheMuteKey) {
    PanelFixture f;
    auto& panel = f.Start(false);
    ASSERT_TRUE(panel.Mixer1().IsOpen());
    panel.Mixer1().SetMute(true);
    // The handler is called by hand. It reads the mixer's state again and brings the key, the mute
    // display and the gauge into line with it.
    panel.Mixer1Changed();
    EXPECT_EQ(panel.Button("BtnMute")->CurrentFrame(), 2);
    EXPECT_TRUE(panel.Skin().Control("FrameMute")->isVisible());
    panel.Mixer1().SetMute(false);
    panel.Mixer1Changed();
    EXPECT_EQ(panel.Button("BtnMute")->CurrentFrame(), 0);
    EXPECT_FALSE(panel.Skin().Control("FrameMute")->isVisible());
    // Master at 40000 of 65535 on 32 levels: the gauge shows about 61 of 100.
    auto* gauge = panel.Skin().Control<TBmGauge>("LedVolumeGauge");
    // The levels run from 0 to 31, so dividing by 31 makes the top level exactly 100. Level 19
    // gives 1900 / 31 = 61 in whole numbers.
    EXPECT_EQ(gauge->CurrentLevel(), panel.Mixer1().Volume() * 100 / 31);
    // The tolerance of 3 lets the fake mixer's rounding be one level off: 18 gives 58 and 20 gives
    // 64.
    EXPECT_NEAR(gauge->CurrentLevel(), 61, 3);
}

}  // namespace

namespace {

TEST(PanelWindow, DraggingAnywhereMovesThePanelUnlessMaximised) {
    PanelFixture f;
    auto& panel = f.Start(false);
    panel.move(100, 100);
    // A press on a display (which takes no input) reaches the panel.
    QWidget* display = panel.Skin().Control("LedSecond01");
    // The press goes to the display, but the move and the release go to the panel, so the point is
    // needed in the panel's coordinates.
    const QPoint at = display->mapTo(&panel, QPoint(2, 2));
    const QPoint start = panel.pos();
    QTest::mousePress(display, Qt::LeftButton, {}, QPoint(2, 2));
    // A move event names no button as its cause and carries the held button in the next argument.
    // Without the left button there, it would be plain hovering and not a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 12)), QPointF(panel.mapToGlobal(at + QPoint(30, 12))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &move);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, at + QPoint(30, 12));
    EXPECT_EQ(panel.pos(), start + QPoint(30, 12));

    panel.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return panel.isMaximized(); }, 2000));
    const QPoint maximised = panel.pos();
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(5, 5));
    QMouseEvent again(QEvent::MouseMove, QPointF(40, 40), QPointF(panel.mapToGlobal(QPoint(40, 40))), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &again);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(panel.pos(), maximised);
}

TEST(PanelWindow, RightClickOpensTheOptionMenu) {
    PanelFixture f;
    auto& panel = f.Start(false);
    // The click has to return with the menu still open. A menu run in a blocking call would hold
    // the test here until somebody closed it.
    QTest::mouseClick(panel.Skin().Control("MainCtrlImage"), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(WaitFor([&] { return panel.PopupOption().isVisible(); }, 2000));
    panel.PopupOption().hide();
}

// After a change of screen the video window must not be larger than the screen, and menu sizes
// that no longer fit are switched off. On a screen 600 high the 720 by 480 entry stays enabled; on
// one exactly 480 high it does not.
TEST(PanelWindow, ScreenChangeTrimsTheVideoWindow) {
    PanelFixture f;
    auto& panel = f.Start(false);
    const QRect screen = panel.screen()->geometry();
    panel.Overlay().resize(screen.width() + 300, screen.height() + 200);
    panel.DisplayChange();
    EXPECT_EQ(panel.Overlay().size(), screen.size());
    EXPECT_EQ(panel.Overlay().Menu720x480->isEnabled(), screen.height() > 480);
    EXPECT_GT(panel.LastPowerEvent(), 0);
}

}  // namespace

namespace {

// Controls that do not belong to the medium are parked at kHiddenTop, so their y coordinate tells
// whether they are shown. A new skin brings new positions, and the medium's layout has to be
// applied again, or the keys would show or vanish wrongly.
TEST(PanelSkin, SwitchingSkinReloadsTheLayoutsOfTheMedium) {
    PanelFixture f;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaDvd);
    // The pointer is used across both skin changes, so SelectSkin must move and redraw the
    // existing controls and not replace them.
    const QWidget* number_key = panel.Skin().Control("VcdBtn0");
    EXPECT_EQ(number_key->y(), res::TSkinPanel::kHiddenTop) << "a DVD shows the DVD layout only";
    ASSERT_TRUE(panel.SelectSkin(3, true));
    EXPECT_EQ(panel.Settings.SkinDllIndex, 3);
    EXPECT_EQ(number_key->y(), res::TSkinPanel::kHiddenTop);

    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaVcd20);
    EXPECT_NE(number_key->y(), res::TSkinPanel::kHiddenTop) << "a Video CD shows its number keys";
    ASSERT_TRUE(panel.SelectSkin(1, true));
    EXPECT_NE(number_key->y(), res::TSkinPanel::kHiddenTop) << "and keeps them through a skin change";
    EXPECT_EQ(panel.size(), panel.Skin().Control("MainCtrlImage")->size());
    panel.close();
    EXPECT_EQ(app::LoadSettings(f.options.settings_path).SkinDllIndex, 1) << "the choice is kept";
}

TEST(PanelSkin, MenuItemsChooseTheSkins) {
    PanelFixture f;
    auto& panel = f.Start(false);
    QMenu* skins = nullptr;
    // The first submenu found counts as the skin menu, so another submenu placed ahead of it in
    // the option menu would break this test.
    for (QAction* item : panel.PopupOption().actions())
        if (!skins) skins = item->menu();
    ASSERT_NE(skins, nullptr);
    ASSERT_EQ(skins->actions().size(), 5);
    // It gathers the indices of all checked entries, so an old check mark left behind shows up
    // beside the new one.
    auto checked = [&] {
        QList<int> on;
        for (int i = 0; i < skins->actions().size(); ++i)
            if (skins->actions()[i]->isChecked()) on << i;
        return on;
    };
    EXPECT_EQ(checked(), QList<int>{panel.Settings.SkinDllIndex}) << "the current skin has the check mark";
    // The picture is compared with the one after the change, which needs a starting skin other
    // than number 4.
    const QImage before = panel.grab().toImage();
    skins->actions()[4]->trigger();
    EXPECT_EQ(panel.Settings.SkinDllIndex, 4);
    EXPECT_EQ(checked(), QList<int>{4}) << "and only it";
    EXPECT_NE(panel.grab().toImage(), before) << "another look";
    EXPECT_TRUE(f.messages.isEmpty());
}

// Help with no help file installed shows the README beside the program as
// a help page, with the language library's caption.
TEST(PanelHelp, WithoutAHelpFileTheReadmeIsTheHelpPage) {
    PanelFixture f;
    auto& panel = f.Start(false);
    ASSERT_TRUE(QFileInfo::exists(panel.ProgramFolder + "README.md")) << "the build puts the README beside the program";
    // The help window is made on first use, so it must not exist before the action is triggered.
    ASSERT_EQ(panel.HelpWindow(), nullptr);
    panel.MainForm().Action("ActionHelp")->trigger();
    QWidget* help = panel.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), res::LoadLangText(panel.LanguageLibrary(), res::text::CaptionHelp));
    auto* browser = qobject_cast<QTextBrowser*>(help);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("Orvex")) << browser->toPlainText().left(200).toStdString();
    EXPECT_TRUE(f.messages.isEmpty());
}

// Each language library has its own text for every text the windows show;
// only the English library may read as English. A few words are the same
// in every language by design.
TEST(PanelLanguages, EachLibraryHasItsOwnTextForEveryTextShown) {
    std::string folder = platform::program_folder();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    auto load = [&](int id) { return platform::Library::load(folder + res::LanguageLibraryName(id)); };
    const auto english = load(0x409);
    ASSERT_NE(english, nullptr);
    // These texts skip the comparison with English below, but they still must not be empty.
    const res::Id same_everywhere[] = {res::text::WordOk, res::text::ConfigDvdCd, res::text::ConfigFddHdd};
    for (const int language : {0x411, 0x412}) {
        SCOPED_TRACE(language);
        const auto lib = load(language);
        ASSERT_NE(lib, nullptr);
        for (const res::TextEntry& text : res::LanguageTexts()) {
            if (text.use != res::TextUse::Text) continue;
            const QString own = res::LoadLangText(lib.get(), text.id);
            EXPECT_FALSE(own.isEmpty()) << text.name;
            if (std::find(std::begin(same_everywhere), std::end(same_everywhere), text.id) != std::end(same_everywhere))
                continue;
            // Equal text is taken as untranslated. A word that is rightly the same in another
            // language needs an entry in the list above.
            EXPECT_NE(own, res::LoadLangText(english.get(), text.id)) << text.name << " is still English";
        }
    }
}

// What a Japanese or Korean panel shows holds no English word: its actions,
// menus and the settings dialog.
TEST(PanelLanguages, NoEnglishInTheCjkWindows) {
    // These words are cut out before the search for English. "Orvex Player" has to stand before
    // "Orvex", because the first alternative that matches is taken, and "Player" would otherwise
    // be left over and reported.
    static const QRegularExpression allowed("DVD|CPU|DMA|ROM|CD|FDD|HDD|OK|Orvex Player|Orvex|Copyright|Soft|MMX|YUY2|UYVY|MPEG|Linux|Ctrl|Alt|Shift|F\\d+");
    // Two Latin letters in a row count as English, so a single one, such as a drive letter,
    // passes. "DVD Menu" loses "DVD" and is reported for "Menu".
    static const QRegularExpression word("[A-Za-z]{2,}");
    for (const int language : {0x411, 0x412}) {
        SCOPED_TRACE(language);
        PanelFixture f;
        f.options.language_id = language;
        auto& panel = f.Start(false);
        QStringList english;
        auto check = [&](const QString& where, QString text) {
            text.remove(allowed);
            if (word.match(text).hasMatch()) english << where + ": " + text;
        };
        for (const app::ActionEntry& entry : app::ActionTable())
            check(entry.name, panel.MainForm().Action(entry.id)->text());
        // The function calls itself for submenus, so it needs a named type; a lambda held in an
        // auto variable could not refer to itself.
        std::function<void(QMenu&)> menu = [&](QMenu& m) {
            for (QAction* item : m.actions()) {
                if (item->isSeparator()) continue;
                bool skin_name = false;  // the skins' own names
                for (const auto& skin : res::SkinChoices()) skin_name |= item->text() == skin.caption;
                if (skin_name) continue;
                check(item->objectName().isEmpty() ? m.title() : item->objectName(), item->text());
                if (item->menu()) menu(*item->menu());
            }
        };
        menu(panel.PopupOption());
        menu(panel.Overlay().Popup());
        app::TConfigForm& config = panel.DialogSet().ConfigForm;
        for (auto* b : config.findChildren<QAbstractButton*>()) check(b->objectName(), b->text());
        for (auto* l : config.findChildren<QLabel*>()) check(l->objectName(), l->text());
        for (auto* g : config.findChildren<QGroupBox*>()) check(g->objectName(), g->title());
        config.show();
        for (int i = 0; i < config.ComboScanMode->count(); ++i) check("scan mode", config.ComboScanMode->itemText(i));
        config.hide();
        for (int i = 0; i < config.PageControl1->count(); ++i) check("tab", config.PageControl1->tabText(i));
        QDialog& dma = panel.DialogSet().FormDMA;
        for (auto* b : dma.findChildren<QAbstractButton*>()) check(b->objectName(), b->text());
        for (auto* l : dma.findChildren<QLabel*>()) check(l->objectName(), l->text());
        QWidget* browser = panel.CaptionBrowser();
        ASSERT_NE(browser, nullptr);
        check("browser", browser->windowTitle());
        for (auto* b : browser->findChildren<QAbstractButton*>()) {
            check(b->objectName(), b->text());
            check(b->objectName(), b->toolTip());
        }
        for (auto* l : browser->findChildren<QLabel*>()) check(l->objectName(), l->text());
        app::TAboutForm& about = panel.DialogSet().AboutForm;
        check("about", about.windowTitle());
        // The label with the web address is left out, because an address is in Latin letters in
        // every language.
        for (auto* l : about.findChildren<QLabel*>())
            if (l != about.LabelUrl) check(l->objectName(), l->text());
        // The findings are collected and reported together, so one run lists all the texts to
        // translate for that language.
        EXPECT_TRUE(english.isEmpty()) << english.join("\n").toStdString();
    }
}

// The about box and the open dialog's filters speak the panel's language,
// and the about box's web address reads on the skin's dark background.
TEST(PanelLanguages, AboutBoxAndFileFiltersComeFromTheLanguageLibrary) {
    for (const int language : {0x409, 0x411, 0x412}) {
        SCOPED_TRACE(language);
        PanelFixture f;
        f.options.language_id = language;
        auto& panel = f.Start(false);
        const platform::Library* lib = panel.LanguageLibrary();
        app::TAboutForm& about = panel.DialogSet().AboutForm;
        const QString description = res::LoadLangText(lib, res::text::AboutDescription);
        EXPECT_FALSE(description.isEmpty());
        EXPECT_EQ(about.LabelDescription->text(), description);
        EXPECT_EQ(about.LabelVersion->text(),
                  res::LoadLangText(lib, res::text::AboutVersion).arg(app::TAboutForm::kVersion));
        QString filter;
        // This replaces the file dialog, which would wait for a user. It keeps the offered filter
        // and returns an empty name, as Qt's own dialog does when cancelled.
        panel.SetFileDialog([&](const QString&, const QString& offered) {
            filter = offered;
            return QString();
        });
        panel.PlayFileCommand();
        EXPECT_TRUE(filter.contains(res::LoadLangText(lib, res::text::FilterMediaFiles) + " (*.vob")) << filter.toStdString();
        EXPECT_TRUE(filter.contains(res::LoadLangText(lib, res::text::FilterAllFiles) + " (*)")) << filter.toStdString();
        if (language != 0x409) {
            EXPECT_FALSE(filter.contains("Files")) << filter.toStdString();
        }

        const QColor background = about.palette().color(QPalette::Window);
        const QColor link = app::TAboutForm::ReadableLinkColour(about.palette());
        // Lightness runs from 0 to 255. The link colour may be lighter or darker than the
        // background, so the distance is taken without its sign.
        EXPECT_GE(std::abs(link.lightness() - background.lightness()), 100) << link.name().toStdString();
        EXPECT_TRUE(about.LabelUrl->text().contains(link.name())) << about.LabelUrl->text().toStdString();
    }
    // Qt's own blue link on a dark window does not read: a light one is taken.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x22, 0x28));
    // This blue has a lightness of about 127 and the window colour one of 36. The distance of
    // about 91 is below the 100 asked for above, so the palette's own link colour cannot be kept.
    dark.setColor(QPalette::Link, QColor(0, 0, 255));
    EXPECT_GT(app::TAboutForm::ReadableLinkColour(dark).lightness(), 180);
}

// The option menu's own entries and the subtitle menu's "off" come from the
// language library.
TEST(PanelMenus, OptionAndSubtitleMenuWordsComeFromTheLanguageLibrary) {
    for (const int language : {0x409, 0x411, 0x412}) {
        SCOPED_TRACE(language);
        PanelFixture f;
        f.options.language_id = language;
        auto& panel = f.Start(false);
        const platform::Library* lib = panel.LanguageLibrary();
        QStringList words;
        for (QAction* item : panel.PopupOption().actions())
            if (item->menu() || !item->isSeparator()) words << (item->menu() ? item->menu()->title() : item->text());
        EXPECT_TRUE(words.contains(res::LoadLangText(lib, res::text::CaptionSkins))) << words.join('|').toStdString();
        EXPECT_TRUE(words.contains(res::LoadLangText(lib, res::text::CaptionSupport))) << words.join('|').toStdString();
        // An empty caption could match an entry without text in the list above, so the text itself
        // is checked as well.
        EXPECT_FALSE(res::LoadLangText(lib, res::text::CaptionSkins).isEmpty());
    }
}

}  // namespace

namespace {

// The panel connects to the companion's local socket while it is being created and sends a
// greeting with its window id. The server must therefore listen before Start, and its handlers run
// once WaitFor lets the event loop work.
TEST(PanelCompanion, TheCompanionHearsOfThePanelAtCreation) {
    PanelFixture f;
    QLocalServer companion;
    ASSERT_TRUE(companion.listen(f.dir.filePath("companion")));
    QByteArray received;
    QObject::connect(&companion, &QLocalServer::newConnection, [&] {
        QLocalSocket* client = companion.nextPendingConnection();
        // The client is captured by value because it is a local variable of the outer handler,
        // which has returned by the time data arrives.
        QObject::connect(client, &QLocalSocket::readyRead, [&, client] { received += client->readAll(); });
    });
    f.options.companion = true;
    f.options.companion_path = companion.fullServerName();
    auto& panel = f.Start(false);
    ASSERT_NE(panel.Companion(), nullptr);
    EXPECT_TRUE(panel.Companion()->IsOpen());
    // A local socket delivers a stream, so the message may come in pieces; the wait goes on until
    // 12 bytes are there.
    ASSERT_TRUE(WaitFor([&] { return received.size() >= 12; }));
    EXPECT_EQ(received, app::CompanionChannel::Encode(app::kCompanionHello, static_cast<std::int32_t>(panel.winId())));
}

// A companion that does not answer is no error: the channel object exists but stays closed, and
// the panel starts without a message.
TEST(PanelCompanion, WithoutACompanionNothingHappens) {
    PanelFixture f;
    f.options.companion = true;
    f.options.companion_path = f.dir.filePath("nobody-listens");
    auto& panel = f.Start(false);
    EXPECT_TRUE(panel.Shown());
    EXPECT_FALSE(panel.Companion()->IsOpen());
    EXPECT_TRUE(f.messages.isEmpty());
}

}  // namespace
