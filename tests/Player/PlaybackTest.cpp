// The panel's playback commands and medium detection: what the detection
// finds on the test discs as drives of the drive table, how each medium is
// started (and what a failed start leaves), what every transport command
// asks of the component of each medium in each state, files opened or
// dropped, the number keys and the repeat of a DVD chapter or title.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>

#include "Bmanimate.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "CdAudioBinding.h"
#include "MediumDetection.h"
#include "PanelFixture.h"

namespace {

using Calls = std::vector<std::string>;

// Without ORVEX_FIXTURES the result starts at the root folder, where the files are not expected,
// so the tests that look for a fixture first skip themselves.
QString Fixture(const QString& path) { return qEnvironmentVariable("ORVEX_FIXTURES") + "/" + path; }

// Whether a reference listing (vcd-info's, cd-info's) holds a line with the text.
bool ListingHolds(const QString& listing, const QString& text) {
    QFile file(Fixture(listing));
    // False stands both for a text that is absent and for a listing that cannot be opened.
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
}

}  // namespace

// Only the names are judged, so none of these files has to exist. The last rows are the edge
// cases: a dot in a folder name does not count, the last of two extensions decides, and a name
// with an empty or missing extension goes to the media graph.
TEST(MediumDetection, FileKindsByExtension) {
    // Both flags false means an MPEG kind with a picture. No row sets both, because a file left to
    // the media graph is not classed as sound only.
    struct Case {
        const char* name;
        bool graph, audio_only;
    };
    const Case cases[] = {
        {"/m/film.VOB", false, false}, {"clip.dat", false, false},   {"a/b.mpg", false, false},
        {"b.MPEG", false, false},      {"c.dcr", false, false},      {"song.mp3", false, true},
        {"song.MP2", false, true},     {"dolby.ac3", false, true},   {"movie.avi", true, false},
        {"movie.asf", true, false},    {"movie.mov", true, false},   {"movie.qt", true, false},
        {"noextension", true, false},  {"/dir.mp3/readme", true, false},
        {"archive.mp3.avi", true, false}, {"trailing.", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::IsGraphFile(c.name), c.graph);
        EXPECT_EQ(app::IsAudioOnlyFile(c.name), c.audio_only);
    }
}

TEST(MediumDetection, DiscKindsOfTheTestDiscs) {
    if (!QFileInfo::exists(Fixture("dvd/dvd.iso"))) GTEST_SKIP() << "fixtures missing: the test discs (tools/make-fixtures.sh)";
    // The folders each disc holds, as the reference tools list them.
    ASSERT_TRUE(ListingHolds("vcdnav/pbc-vcd-info.txt", "ITEM0001.DAT")) << "the play-list disc has segment items";
    // The listings come from other tools, so they confirm the layout of the discs independently of
    // the code under test. If a fixture is built differently, the test stops here instead of
    // blaming the detection.
    ASSERT_TRUE(ListingHolds("vcdnav/vcd11-vcd-info.txt", "/MPEGAV/:"));
    ASSERT_FALSE(ListingHolds("vcdnav/vcd11-vcd-info.txt", "/SEGMENT/:"));
    ASSERT_FALSE(ListingHolds("vcdnav/svcd-vcd-info.txt", "/MPEGAV/:")) << "a Super Video CD keeps MPEG2";
    ASSERT_TRUE(ListingHolds("cdda/cd-info.txt", "audio"));
    struct Case {
        const char* drive;  // letter=path
        int medium;
    };
    // A DVD counts the same as an image and as a plain folder. Among the Video CDs, the play-list
    // disc with segment items is expected as 2.0 and the one without a SEGMENT folder as 1.1. The
    // last three rows must end in kMediaNone, including a path that leads nowhere, which is no
    // error.
    const Case cases[] = {
        {"V=dvd/dvd.iso", app::kMediaDvd},
        {"V=dvd/folder", app::kMediaDvd},
        {"V=vcdnav/pbc.cue", app::kMediaVcd20},
        {"V=vcdnav/vcd11.cue", app::kMediaVcd11},
        {"V=vcd/vcd.cue", app::kMediaVcd20},          // no CDI folder
        {"V=vcdnav/svcd.cue", app::kMediaVcd11},      // MPEG2 and SVCD folders
        {"V=vcdplain/svcd.cue", app::kMediaVcd11},   // the same without CDI
        {"V=cdda/cdda.cue", app::kMediaAudioCd},
        {"V=files", app::kMediaNone},
        {"V=disc/plain.iso", app::kMediaNone},
        {"V=no/such/image.iso", app::kMediaNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        const QString given = c.drive;
        // Puts the fixture root between the letter and the path: "V=dvd/dvd.iso" splits into "V="
        // and "dvd/dvd.iso". The drive table entry lasts for one pass of the loop, so the next
        // case can use V again.
        ScopedDrives drives(given.left(2) + Fixture(given.mid(2)));
        EXPECT_EQ(app::DetectDiscMedium('V'), c.medium);
    }
    {
        // A Super Video CD with segment items: they are .mpg files.
        QTemporaryDir svcd;
        ASSERT_TRUE(QDir(svcd.path()).mkpath("SEGMENT") && QDir(svcd.path()).mkpath("MPEG2"));
        for (const char* name : {"SEGMENT/ITEM0001.MPG", "MPEG2/AVSEQ01.MPG"}) {
            // Opening for writing creates the file and leaving the loop body closes it, still
            // empty. The detection below therefore has only the folder and file names to go by.
            QFile item(svcd.filePath(name));
            ASSERT_TRUE(item.open(QIODevice::WriteOnly));
        }
        ScopedDrives drives("V=" + svcd.path());
        // The Super Video CDs in the table above come out as kMediaVcd11; the item in SEGMENT is
        // what lifts this one to kMediaVcd20.
        EXPECT_EQ(app::DetectDiscMedium('V'), app::kMediaVcd20);
    }
    // Images that are there but cannot be read at all go to the Video CD
    // navigator, which says why nothing plays; an image the drive reads,
    // whatever is wrong further in, is detected as it is.
    const Case damaged[] = {
        {"V=baddisc/vcd/bin-missing.cue", app::kMediaVcd11}, {"V=baddisc/vcd/bin-empty.cue", app::kMediaVcd11},
        {"V=baddisc/vcd/cue-empty.cue", app::kMediaVcd11},   {"V=baddisc/vcd/cue-random.cue", app::kMediaVcd11},
        {"V=baddisc/vcd/fs-zeroed.cue", app::kMediaVcd11},   {"V=baddisc/vcd/track-zeroed.cue", app::kMediaVcd11},
        {"V=baddisc/dvd/vob-missing", app::kMediaDvd},
    };
    for (const Case& c : damaged) {
        // The condition does not depend on the case, so without these fixtures the loop ends on
        // its first pass. A break is used because GTEST_SKIP would leave the whole test and drop
        // the checks after the loop.
        if (!QFileInfo::exists(Fixture("baddisc/vcd/intact.cue"))) break;  // no baddisc fixtures
        SCOPED_TRACE(c.drive);
        const QString given = c.drive;
        ScopedDrives drives(given.left(2) + Fixture(given.mid(2)));
        EXPECT_EQ(app::DetectDiscMedium('V'), c.medium);
    }
    // V holds a real DVD here, so a lookup that fell back to another drive when W is missing would
    // return kMediaDvd and be caught.
    ScopedDrives none("V=" + Fixture("dvd/folder"));
    EXPECT_EQ(app::DetectDiscMedium('W'), app::kMediaNone) << "a letter without a drive";
    EXPECT_EQ(app::DetectDiscMedium(0), app::kMediaNone);
}

namespace {

// A panel on fake components whose chosen drive D is the test DVD's folder.
struct PlaybackPanel : PanelFixture {
    // The order gives the index used by SelectDrive: D is drive 0, chosen at the start, and E is
    // drive 1.
    ScopedDrives drives{"D=" + Fixture("dvd/folder") + ";E=" + Fixture("vcdnav/vcd11.cue")};
    // Starts the panel and then brings it to rest: no detection pending, no ticks and no logo.
    // Tests call the commands, and Timer1Timer where they need a tick, themselves, so the calls
    // they compare come from nothing else.
    app::TMainCtrlForm& Begin() {
        auto& panel = Start();
        panel.DetectRequest = panel.MediumArrived = false;
        panel.Timer1().stop();  // the test drives every step
        // The logo has played.
        if (auto* logo = panel.Skin().Control<TBmAnimation>("CompanyLogo")) logo->SetPlay(false);
        return panel;
    }
};

}  // namespace

TEST(Playback, PlayDetectsAndStartsTheDvdOfTheChosenDrive) {
    if (!QFileInfo::exists(Fixture("dvd/folder/VIDEO_TS"))) GTEST_SKIP() << "fixture missing: the test disc folder";
    PlaybackPanel f;
    auto& panel = f.Begin();
    FakeNavigator& nav = *f.engines.navigator;
    // Starting the panel may already have used the navigator; clearing the log leaves just the
    // calls of the play command to compare.
    nav.log.calls.clear();
    panel.PlayCommand();
    EXPECT_EQ(panel.MediaType, app::kMediaDvd);
    EXPECT_TRUE(panel.MediumStarted);
    // Any earlier session is terminated before the start, even on the first play. The order
    // matters, because the reverse would end the session just started.
    EXPECT_EQ(nav.log.calls, (Calls{"Terminate()", "StartUp()"}));
    EXPECT_EQ(nav.display, &panel.Overlay());
    EXPECT_TRUE(panel.Overlay().isVisible());
    // The frames of this display are numbered like the media, so the medium's constant is also the
    // frame expected.
    EXPECT_EQ(panel.Frame("LedDiscType")->CurrentFrame(), app::kMediaDvd);
    EXPECT_FALSE(f.engines.disc->ejected) << "the tray is closed first";
    EXPECT_EQ(f.engines.disc->log.calls, Calls{"SetEjected(0)"});

    // The second drive holds a Video CD 1.x.
    panel.StopAndRelease();
    panel.SelectDrive(1, true);
    panel.PlayCommand();
    EXPECT_EQ(panel.MediaType, app::kMediaVcd11);
    EXPECT_TRUE(panel.MediumStarted);
    // This log was not cleared, so the two calls are all the Video CD component has been asked
    // since the panel came up: the DVD play did not touch it.
    EXPECT_EQ(f.engines.vcd->log.calls, (Calls{"Terminate()", "StartUp()"}));
}

TEST(Playback, PlayWhileTheLogoRunsOnlyAsksTheTickToDetect) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    auto* logo = panel.Skin().Control<TBmAnimation>("CompanyLogo");
    ASSERT_NE(logo, nullptr);
    // Undoes what Begin did to the logo. No disc fixture is needed, since the play command must
    // stop at the request.
    logo->SetPlay(true);
    panel.PlayCommand();
    EXPECT_TRUE(panel.DetectRequest);
    EXPECT_EQ(f.engines.navigator->startups, 0);
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
}

TEST(Playback, AFailedStartNeverShowsAsPlaying) {
    if (!QFileInfo::exists(Fixture("dvd/folder/VIDEO_TS"))) GTEST_SKIP() << "fixture missing: the test disc folder";
    PlaybackPanel f;
    auto& panel = f.Begin();
    // Makes the fake's StartUp report failure. Everything the panel set up for the start has to be
    // taken back: medium, disc display, video window and play button.
    f.engines.navigator->startup_result = 0;
    panel.PlayCommand();
    EXPECT_FALSE(panel.MediumStarted);
    EXPECT_EQ(panel.MediaType, app::kMediaNone) << "the next play detects again";
    EXPECT_EQ(panel.Frame("LedDiscType")->CurrentFrame(), 0);
    EXPECT_FALSE(panel.Overlay().isVisible());
    EXPECT_NE(panel.Button("BtnPlay")->CurrentFrame(), 1);
    // The next press starts it once the engine can.
    f.engines.navigator->startup_result = 1;
    panel.PlayCommand();
    EXPECT_TRUE(panel.MediumStarted);
    // The counter includes the failed attempt, so one failure and one success make 2. A count of 1
    // would mean that the second press never reached the engine.
    EXPECT_EQ(f.engines.navigator->startups, 2);
}

TEST(Playback, StartIsNotReentered) {
    if (!QFileInfo::exists(Fixture("dvd/folder/VIDEO_TS"))) GTEST_SKIP() << "fixture missing: the test disc folder";
    PlaybackPanel f;
    auto& panel = f.Begin();
    // A command delivered while the start lets events through.
    QMetaObject::invokeMethod(&panel, [&] { panel.StartPlayback(); }, Qt::QueuedConnection);
    // The queued call is already waiting. If the start handles events, it arrives in the middle of
    // this call, otherwise at processEvents below. Both ways must end with a single startup: the
    // first is held off by the start in progress, the second by the medium already started.
    panel.StartPlayback();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.engines.navigator->startups, 1);
    EXPECT_TRUE(panel.MediumStarted);
}

// The steps build on each other with one panel: a sound file, a dropped video, a failed open, a
// file for the media graph, an overlong path and a cancelled dialog. Each leaves the state that
// the next one starts from.
TEST(Playback, FilesPlayThroughTheirPlayer) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    const QString sound = Fixture("files/l2_44k_cbr.mp2");
    // Replaces the file dialog, which would otherwise wait for a user. The check of the filter
    // runs inside the call, and the returned path counts as the user's choice.
    panel.SetFileDialog([&](const QString&, const QString& filter) {
        EXPECT_TRUE(filter.contains("*.mp2"));
        EXPECT_FALSE(filter.contains("Windows")) << "the filters name formats";
        return sound;
    });
    panel.PlayFileCommand();
    ASSERT_NE(f.engines.file, nullptr);
    EXPECT_EQ(f.engines.file->opened, sound.toStdString());
    EXPECT_EQ(panel.MediaType, app::kMediaFile);
    EXPECT_TRUE(panel.MediumStarted);
    EXPECT_FALSE(panel.Overlay().isVisible()) << "sound only: no video window";
    EXPECT_EQ(panel.Settings.FilePlayPath, sound);

    // A file dropped (or named on the command line) while a detection is
    // pending plays once: the next tick does not start it again.
    f.engines.file->log.calls.clear();
    // Sets up the conflict: a detection is pending when the file arrives. The tick is then called
    // by hand, as Begin stopped the timer. Opening the file has to use up the request, or the tick
    // would start the medium a second time.
    panel.DetectRequest = true;
    // Set before the start, so the component must receive the value when the file opens. The later
    // SetDolbySurround(false) covers the other way, a change while the file plays.
    panel.Settings.DolbySurround = true;
    panel.PlayDroppedFile(Fixture("files/ps_mpeg2_mp2.mpg"));
    panel.Timer1Timer();
    // Counts only the opens, because the order of the other calls does not matter here. Zero would
    // mean that the file was lost, two that the tick opened it again.
    EXPECT_EQ(std::count(f.engines.file->log.calls.begin(), f.engines.file->log.calls.end(), "Open()"), 1);
    EXPECT_TRUE(panel.MediumStarted);
    EXPECT_EQ(panel.Overlay().windowTitle(), "ps_mpeg2_mp2.mpg") << "the video window is named after the file";
    EXPECT_EQ(f.engines.file->last["DolbySurround"], 1) << "the surround down-mix applies to files too";
    panel.SetDolbySurround(false);
    EXPECT_EQ(f.engines.file->last["DolbySurround"], 0);

    // A file that cannot be opened: nothing plays, the next play looks for a disc.
    f.engines.file->open_ok = false;
    // It is the file that has just played, so the refused open is the only difference. The name
    // has to be cleared along with the medium: a name left behind would keep the next play on this
    // file instead of a disc.
    panel.PlayDroppedFile(Fixture("files/ps_mpeg2_mp2.mpg"));
    EXPECT_FALSE(panel.MediumStarted);
    EXPECT_TRUE(panel.PlayFileName.isEmpty());
    EXPECT_EQ(panel.MediaType, app::kMediaNone);

    // A file of no MPEG kind plays through the navigator's media graph; the
    // disc-type display shows a file.
    f.engines.navigator->log.calls.clear();
    panel.PlayDroppedFile("/media/clip.avi");
    EXPECT_EQ(panel.MediaType, app::kMediaGraph);
    EXPECT_TRUE(panel.MediumStarted);
    EXPECT_EQ(f.engines.navigator->graph_mode, 1);
    // The navigator is restarted before it gets the file, because it changes from disc to graph
    // mode. The file need not exist, as the fake only records the calls.
    EXPECT_EQ(f.engines.navigator->log.calls, (Calls{"Terminate()", "StartUp()", "PlayFileDs()"}));
    // Here the display departs from the medium's number: MediaType is kMediaGraph, but the frame
    // is that of kMediaFile.
    EXPECT_EQ(panel.Frame("LedDiscType")->CurrentFrame(), app::kMediaFile);
    panel.StopAndRelease();
    // The navigator also plays DVDs, so a graph mode left on after the release would carry over to
    // the next disc.
    EXPECT_EQ(f.engines.navigator->graph_mode, 0) << "the navigator's mode comes back";
    EXPECT_TRUE(panel.PlayFileName.isEmpty());

    // A path longer than the system's limit is refused, never cut.
    panel.PlayDroppedFile("/" + QString(300, 'a') + ".mpg");
    // The path has 1 + 300 + 4 = 305 characters. Cut short, it could name a different file, so
    // neither the name nor the medium may be set.
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
    EXPECT_TRUE(panel.PlayFileName.isEmpty());

    // Cancelled dialog: nothing changes.
    panel.SetFileDialog([](const QString&, const QString&) { return QString(); });
    panel.PlayFileCommand();
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
}

TEST(Playback, AFileDroppedOnThePanelPlays) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    const QString file = Fixture("files/ps_mpeg2_mp2.mpg");
    QMimeData mime;
    // Two files are dropped at once and only the first is to play. The data must outlive both
    // events, which just hold a pointer to it.
    mime.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile("/other.mpg")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    // Qt delivers a drop only to a widget that accepted the drag before it. The events are sent
    // directly here, so this has to be checked separately.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &drop);
    // The start need not be finished when the drop handler returns, so the test lets events run
    // until the medium is up. The file component is looked at only after that.
    ASSERT_TRUE(WaitFor([&] { return panel.MediumStarted; }));
    EXPECT_EQ(panel.MediaType, app::kMediaFile);
    EXPECT_EQ(f.engines.file->opened, file.toStdString()) << "the first dropped file";
    EXPECT_TRUE(panel.Overlay().isVisible());
}

namespace {

// One row of the command table: the state is set first, then the command is run, then the calls
// and the resulting motion are compared. The medium also selects the fake that is looked at,
// through LogOf and MotionOf.
struct CommandCase {
    const char* what;
    int medium;
    std::function<void(PlaybackPanel&)> state;  // sets the component's state
    std::function<void(app::TMainCtrlForm&)> command;
    Calls calls;      // the medium's component, in order
    int motion_after;  // the component's motion or play state afterwards; -1: not looked at
    // Null leaves the line unchecked.
    const char* info = nullptr;  // the video window's information line
};

// Returns a reference, so a caller can clear the log as well as read it. The media graph shares
// the navigator with the DVD, and both Video CD kinds share one component; whatever is not listed
// falls to the audio CD.
Calls& LogOf(PlaybackPanel& f, int medium) {
    switch (medium) {
    case app::kMediaDvd: case app::kMediaGraph: return f.engines.navigator->log.calls;
    case app::kMediaVcd20: case app::kMediaVcd11: return f.engines.vcd->log.calls;
    case app::kMediaFile: return f.engines.file->log.calls;
    default: return f.engines.cd->log.calls;
    }
}

// The file player keeps a play state with constants of its own, not a motion, so an expected value
// must come from the set that fits the medium.
int MotionOf(PlaybackPanel& f, int medium) {
    switch (medium) {
    case app::kMediaDvd: case app::kMediaGraph: return f.engines.navigator->motion;
    case app::kMediaVcd20: case app::kMediaVcd11: return f.engines.vcd->motion;
    case app::kMediaFile: return f.engines.file->state;
    default: return f.engines.cd->motion;
    }
}

}  // namespace

TEST(Playback, CommandsPerMediumAndState) {
    using P = app::TMainCtrlForm;
    // Each helper returns a function that the loop calls later. It captures the motion and rate by
    // value, because the helper's parameters are gone by then.
    auto nav = [](int motion, int rate = app::kNormalRate) {
        return [=](PlaybackPanel& f) { f.engines.navigator->motion = motion; f.engines.navigator->rate = rate; };
    };
    auto vcd = [](int motion) { return [=](PlaybackPanel& f) { f.engines.vcd->motion = motion; }; };
    auto file = [](int state) { return [=](PlaybackPanel& f) { f.engines.file->state = state; }; };
    auto cd = [](int motion) { return [=](PlaybackPanel& f) { f.engines.cd->motion = motion; }; };
    const int dvd = app::kMediaDvd, vcd20 = app::kMediaVcd20, media_file = app::kMediaFile, graph = app::kMediaGraph,
              audio_cd = app::kMediaAudioCd;
    const int playing = app::kMotionPlaying, paused = app::kMotionPaused, stopped = app::kMotionStopped,
              scanning = app::kMotionForwardScan, still = app::kMotionStill;
    // Rates are in thousandths of normal speed: 1000 is normal, 500 slow, 0 a single step and 2000
    // is 2X. Backward scans add 50000, so 8X back is 50000 + 8000 = 58000 and 4X back is 54000. A
    // paused medium leaves the pause before it stops or steps. Play after a stop shows two
    // Terminate calls: one from releasing the disc and one that comes before every StartUp.
    const CommandCase cases[] = {
        {"play while a DVD plays activates the highlighted button", dvd, nav(playing), &P::PlayCommand,
         {"SelectButton(4,65535)"}, playing, "PLAY"},
        {"play while paused leaves the pause", dvd, nav(paused), &P::PlayCommand, {"SetPause(0)"}, playing},
        {"play while scanning returns to normal speed", dvd, nav(scanning, 4000), &P::PlayCommand,
         {"SetRate(1000)"}, -1},
        {"play while stepping returns to normal speed", dvd, nav(still, 0), &P::PlayCommand, {"SetRate(1000)"}, -1},
        {"play after stop releases the disc and starts it again", dvd, nav(stopped), &P::PlayCommand,
         {"Terminate()", "Terminate()", "StartUp()"}, playing},
        {"pause while playing", dvd, nav(playing), &P::PauseCommand, {"SetPause(1)"}, paused, "PAUSE"},
        {"pause while paused plays on", dvd, nav(paused), &P::PauseCommand, {"SetPause(0)"}, playing},
        {"pause during a single step does nothing", dvd, nav(still), &P::PauseCommand, {}, still},
        {"pause when stopped does nothing", dvd, nav(stopped), &P::PauseCommand, {}, stopped},
        {"stop", dvd, nav(paused), &P::StopCommand, {"SetPause(0)", "Stop()"}, stopped},
        {"stop when stopped asks nothing", dvd, nav(stopped), &P::StopCommand, {}, stopped},
        {"next chapter", dvd, nav(playing), &P::NextCommand, {"NextPg()"}, playing, "NEXT"},
        {"previous chapter", dvd, nav(playing), &P::PreviousCommand, {"PreviousPg()"}, playing, "PREVIOUS"},
        {"forward scan 2X", dvd, nav(playing), [](P& p) { p.Menu2XClick(); }, {"SetRate(2000)"}, -1, ">> 2X"},
        {"backward scan 8X", dvd, nav(playing), [](P& p) { p.MenuBack8XClick(); }, {"SetRate(58000)"}, -1, "<< 8X"},
        {"slow forward", dvd, nav(playing), &P::SlowForwardCommand, {"SetRate(500)"}, -1, "SLOW FORWARD"},
        {"step in a title", dvd, nav(paused), &P::StepCommand, {"SetPause(0)", "SetRate(0)"}, -1},
        {"step in a menu does nothing", dvd,
         [](PlaybackPanel& f) { f.engines.navigator->domain = app::kDomainTitleSetMenu; }, &P::StepCommand, {}, -1},
        {"title menu", dvd, nav(playing), &P::TitleMenuCommand, {"MenuCall(2)"}, -1},
        {"root menu", dvd, nav(playing), &P::RootMenuCommand, {"MenuCall(3)"}, -1},
        {"cursor left", dvd, nav(playing), [](P& p) { p.CursorCommand(P::kCursorLeft); }, {"SelectButton(2,65535)"}, -1},
        {"resume", dvd, nav(playing), &P::ResumeCommand, {"Resume()"}, -1},
        {"go up", dvd, nav(playing), &P::GoUpCommand, {"GoUp()"}, -1},

        {"Video CD play while paused", vcd20, vcd(paused), &P::PlayCommand, {"SetPause(0)"}, playing},
        {"Video CD play while scanning", vcd20, vcd(scanning), &P::PlayCommand, {"SetRate(1000)"}, -1},
        {"Video CD pause", vcd20, vcd(playing), &P::PauseCommand, {"SetPause(1)"}, paused, "PAUSE"},
        {"Video CD pause when stopped pauses too", vcd20, vcd(stopped), &P::PauseCommand, {"SetPause(1)"}, paused},
        {"Video CD pause during a step does nothing", vcd20, vcd(still), &P::PauseCommand, {}, still},
        {"Video CD next", vcd20, vcd(playing), &P::NextCommand, {"MenuCall(1,0)"}, -1},
        {"Video CD previous", vcd20, vcd(playing), &P::PreviousCommand, {"MenuCall(0,0)"}, -1},
        {"Video CD backward 4X", vcd20, vcd(playing), [](P& p) { p.BackwardScanCommand(4); }, {"SetRate(54000)"}, -1},
        {"Video CD step while paused", vcd20, vcd(paused), &P::StepCommand, {"SetPause(0)", "SetRate(0)"}, -1},
        {"Video CD return", vcd20, vcd(playing), &P::VcdBtnReturnClick, {"MenuCall(2,0)"}, -1},
        {"Video CD has no title menu", vcd20, vcd(playing), &P::TitleMenuCommand, {}, -1},
        {"Video CD stop", vcd20, vcd(playing), &P::StopCommand, {"Stop()"}, stopped},

        {"file play while playing", media_file, file(app::kFilePlaying), &P::PlayCommand, {}, app::kFilePlaying},
        {"file play while stepping", media_file, file(1003), &P::PlayCommand, {"SetRate(1000)"}, -1},
        {"file play while paused", media_file, file(app::kFilePaused), &P::PlayCommand, {"Resume()"}, app::kFilePlaying},
        {"file play when stopped", media_file, file(app::kFileStopped), &P::PlayCommand, {"Play()"}, app::kFilePlaying},
        {"file pause", media_file, file(app::kFilePlaying), &P::PauseCommand, {"Pause()"}, app::kFilePaused, "PAUSE"},
        {"file pause while paused", media_file, file(app::kFilePaused), &P::PauseCommand, {"Resume()"},
         app::kFilePlaying},
        {"file step", media_file, file(app::kFilePaused), &P::StepCommand, {"Resume()", "SetRate(0)"}, -1},
        {"file forward scan 8X", media_file, file(app::kFilePlaying), [](P& p) { p.ForwardScanCommand(8); },
         {"SetRate(8000)"}, -1},
        {"file stop", media_file, file(app::kFilePlaying), &P::StopCommand, {"Stop()"}, app::kFileStopped},

        {"media graph pause", graph, nav(playing), &P::PauseCommand, {"SetPause(1)"}, paused},
        {"media graph play while paused", graph, nav(paused), &P::PlayCommand, {"SetPause(0)"}, playing},
        {"media graph ignores scans", graph, nav(playing), [](P& p) { p.ForwardScanCommand(2); }, {}, playing},

        {"audio CD play", audio_cd, cd(app::kCdPaused), &P::PlayCommand, {"SetMotion(1)"}, app::kCdPlaying},
        {"audio CD pause", audio_cd, cd(app::kCdPlaying), &P::PauseCommand, {"SetMotion(2)"}, app::kCdPaused},
        {"audio CD pause while paused", audio_cd, cd(app::kCdPaused), &P::PauseCommand, {"SetMotion(1)"},
         app::kCdPlaying},
        {"audio CD stop", audio_cd, cd(app::kCdPlaying), &P::StopCommand, {"SetMotion(3)"}, app::kCdStopped},
    };
    // One panel for every case: each starts from a released medium.
    PlaybackPanel f;
    auto& panel = f.Begin();
    // The loop reaches into the file and audio CD components for the states, logs and motions of
    // their cases, so both are brought up once before it begins.
    panel.PrepareFilePlay("clip.mpg");
    panel.MediaType = app::kMediaAudioCd;
    ASSERT_TRUE(panel.OpenCdAudio());
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Entering a medium comes before c.state, so that the state of the case is the last word
        // on the motion, whatever the release and the entry did to it.
        panel.StopAndRelease();
        panel.EnterMedium(c.medium);
        // Set for each case because the menu case changes it; without this the title menu case
        // that follows would still run in a menu. It stands before c.state so that a case can
        // override it.
        f.engines.navigator->domain = app::kDomainTitle;
        c.state(f);
        panel.Overlay().show();  // its information line shows
        // Cleared directly before the command, so that releasing, entering and setting the state
        // leave no trace in the comparison.
        LogOf(f, c.medium).clear();
        c.command(panel);
        // The comparison is exact: an empty list demands that the component is asked nothing, and
        // an extra or reordered call fails too.
        EXPECT_EQ(LogOf(f, c.medium), c.calls);
        if (c.motion_after >= 0) {
            EXPECT_EQ(MotionOf(f, c.medium), c.motion_after);
        }
        if (c.info) {
            EXPECT_EQ(panel.Overlay().InfoText(), c.info);
        }
    }
}

TEST(Playback, StopKeepsWhereTheDiscWasUnlessTheTitleForbidsResuming) {
    PlaybackPanel f;
    // The title lasts 600 seconds, has four chapters and offers two languages each for sound and
    // subpictures. The stream numbers set below count from 0, so 1 selects "Deutsch" and
    // "Francais".
    f.engines.titles = {{app::SecondsToPacked(600), 4, false, {"English", "Deutsch"}, {"English", "Francais"}, 1}};
    auto& panel = f.Begin();
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    nav.title = 1;
    // The navigator reports its position in packed form, while the record holds plain seconds. The
    // 125 expected below shows that it is converted when stopping.
    nav.position = app::SecondsToPacked(125);
    nav.audio = 1;
    nav.subpicture = 1;
    panel.StopCommand();
    EXPECT_EQ(panel.Settings.Title, (app::ResumeRecord{0x89abcdefu, 1, 125, "Deutsch", "Francais"}));

    // A stop on a stopped disc does nothing, so the fake has to be playing again before each
    // further stop, or the record would not be touched.
    nav.motion = app::kMotionPlaying;
    nav.subpicture_enabled = false;
    panel.StopCommand();
    // The subpicture number is still 1, so the switched-off display has to win over the language
    // name.
    EXPECT_EQ(panel.Settings.Title.subpicture, "Off");

    nav.motion = app::kMotionPlaying;
    nav.uops = app::kUopNoResume;
    panel.StopCommand();
    // Two earlier stops have left a record, so Empty() shows that a title which forbids resuming
    // clears the old one and does not merely skip the saving.
    EXPECT_TRUE(panel.Settings.Title.Empty());
    EXPECT_EQ(panel.Button("BtnStop")->CurrentFrame(), 1);
}

TEST(Playback, NumberKeysMakeASelectionNumber) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    // A 1 or a 10 already entered acts as the tens: 1 then 5 gives 15, and 10 then 3 gives 13.
    // After any other number the key starts afresh, so 3 then 4 gives 4, and 1, 2, 3 passes
    // through 12 and ends at 3.
    const std::vector<std::pair<std::vector<int>, int>> cases = {
        {{1, 2}, 12}, {{3, 4}, 4}, {{1, 2, 3}, 3}, {{1, 5}, 15}, {{2, 5}, 5}, {{10}, 10}, {{0, 7}, 7}, {{10, 3}, 13},
    };
    for (const auto& [keys, number] : cases) {
        // The number carries over between presses. Without the reset, the 10 left by the sixth
        // case would turn the keys 0 and 7 into 17 instead of 7.
        panel.NumberEntry = 0;
        for (int k : keys) panel.VcdBtnClick(k);
        EXPECT_EQ(panel.NumberEntry, number) << ::testing::PrintToString(keys);
    }
}

TEST(Playback, RepeatChapterAndTitle) {
    // One report of where the disc is, with position and length in seconds. The rows use domain 6
    // for inside a title and 4 for outside.
    struct Observation {
        int domain, title;
        std::uint32_t position, length;
        int chapter;
    };
    struct Case {
        const char* what;
        int mode;
        std::vector<Observation> seen;
        Calls calls;
    };
    // Repeat reacts to how two reports differ. Chapter 2 at 100 s, then 3 at 101 s, is playback
    // running over, so chapter 2 is set again; chapter 5 at 200 s is a jump and is left alone. A
    // report at 598 of 600 s counts as the end, while 590 does not. Coming from another title, the
    // title is set before the chapter, because a chapter number applies to the current title.
    const Case cases[] = {
        {"into the next chapter: the chapter again", 1, {{6, 1, 100, 600, 2}, {6, 1, 101, 600, 3}},
         {"SetPartOfTitle(2)"}},
        {"into the next title: that title's chapter again", 1, {{6, 1, 598, 600, 4}, {6, 2, 599, 600, 1}},
         {"SetTitle(1)", "SetPartOfTitle(4)"}},
        {"a jump back to another chapter is the user's", 1, {{6, 1, 300, 600, 3}, {6, 1, 100, 600, 2}}, {}},
        {"a jump ahead is the user's", 1, {{6, 1, 100, 600, 2}, {6, 1, 200, 600, 5}}, {}},
        {"the title's end: the chapter again", 1, {{6, 1, 590, 600, 4}, {6, 1, 598, 600, 4}}, {"SetPartOfTitle(4)"}},
        {"nothing before the first observation in a title", 1, {{4, 1, 0, 0, 1}, {6, 1, 1, 600, 1}}, {}},
        {"repeat off", 0, {{6, 1, 100, 600, 2}, {6, 1, 101, 600, 3}}, {}},
        {"repeat title: into the next title", 2, {{6, 1, 598, 600, 4}, {6, 2, 599, 600, 1}}, {"SetTitle(1)"}},
        {"repeat title: its end", 2, {{6, 1, 590, 600, 4}, {6, 1, 599, 600, 4}}, {"SetTitle(1)"}},
        {"repeat title: chapters pass freely", 2, {{6, 1, 100, 600, 2}, {6, 1, 101, 600, 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The panel remembers the last report to compare the next with, so each case needs a new
        // one.
        PlaybackPanel f;
        auto& panel = f.Begin();
        panel.RepeatMode = c.mode;
        for (const Observation& o : c.seen) {
            // Cleared before every report, so the expected calls are the reaction to the last one
            // alone; the earlier reports just set the scene.
            f.engines.navigator->log.calls.clear();
            panel.ApplyRepeat(o.domain, o.title, o.position, o.length, o.chapter);
        }
        EXPECT_EQ(f.engines.navigator->log.calls, c.calls);
    }
}

TEST(Playback, TitleAndChapterListsFollowTheDisc) {
    PlaybackPanel f;
    // The chapter counts differ on purpose: 12 entries in the chapter list can only come from
    // title 2, the current one, as title 1 has 3.
    f.engines.titles = {{app::SecondsToPacked(60), 3, false, {}, {}, 1}, {app::SecondsToPacked(90), 12, false, {}, {}, 1}};
    auto& panel = f.Begin();
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    nav.title = 2;
    nav.chapter = 11;
    panel.PopupTitlePopup();
    ASSERT_EQ(panel.PopupTitle().actions().size(), 2);
    EXPECT_TRUE(panel.PopupTitle().actions()[1]->isChecked());
    EXPECT_TRUE(panel.PopupTitle().actions()[1]->text().endsWith(" 02"));
    // The same call also fills the video window's menu, so both menus show one state without a
    // second popup.
    EXPECT_EQ(panel.Overlay().MenuTitlePopup->actions().size(), 2);
    panel.PopupPttPopup();
    ASSERT_EQ(panel.PopupPtt().actions().size(), 12);
    EXPECT_TRUE(panel.PopupPtt().actions()[10]->isChecked());
    // A zero is put in front of chapter 11 as well, giving 011, so it is not padding to two
    // digits.
    EXPECT_TRUE(panel.PopupPtt().actions()[10]->text().endsWith(" 011"));
    nav.log.calls.clear();
    // Entries count from 0 but titles and chapters from 1: entry 4 is chapter 5, and entry 0 of
    // the title list is title 1. One action comes from each menu, so both are shown to be wired to
    // the navigator.
    panel.Overlay().MenuChapterPopup->actions()[4]->trigger();
    panel.PopupTitle().actions()[0]->trigger();
    EXPECT_EQ(nav.log.calls, (Calls{"SetPartOfTitle(5)", "SetTitle(1)"}));
}

TEST(Playback, EjectReleasesTheMediumAndTogglesTheTray) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    panel.EnterMedium(app::kMediaDvd);
    // The medium has to be released along with the opening of the tray, or the panel would still
    // hold a disc that can be taken out. The second press finds no medium and only closes the
    // tray.
    panel.EjectCommand();
    EXPECT_FALSE(panel.MediumStarted);
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
    EXPECT_TRUE(f.engines.disc->ejected);
    panel.EjectCommand();
    EXPECT_FALSE(f.engines.disc->ejected);
}

TEST(Playback, AudioCdPlaysThroughTheCdAudioComponent) {
    if (!QFileInfo::exists(Fixture("cdda/cdda.cue"))) GTEST_SKIP() << "fixture missing: the audio CD image";
    // cd-info's track list of the image.
    ASSERT_TRUE(ListingHolds("cdda/cd-info.txt", "CD-ROM Track List (1 - 3)"));
    ScopedDrives drives("V=" + Fixture("cdda/cdda.cue") + ";W=" + Fixture("dvd/folder"));
    // This test uses the real component instead of a fake, so the sound goes to the null device
    // and no sound hardware is needed. The setting is shared by the whole process, hence the reset
    // at the end.
    platform::settings().set(platform::Setting::WaveDevice, "null");
    {
        app::CdAudioBinding cd;
        // The refused open must leave the binding usable, as the same object opens the audio disc
        // next.
        EXPECT_FALSE(cd.Open("W:")) << "a DVD folder holds no audio tracks";
        ASSERT_TRUE(cd.Open("V:"));
        EXPECT_EQ(cd.Component().Tracks(), 3);
        cd.SetMotion(app::kCdPlaying);
        EXPECT_EQ(cd.GetMotion(), app::kCdPlaying);
        cd.SetMotion(app::kCdPaused);
        EXPECT_EQ(cd.GetMotion(), app::kCdPaused);
        // An unknown number must be ignored and not taken for a stop. The disc was paused just
        // before, so the pause has to remain.
        cd.SetMotion(42);  // no motion of the component
        EXPECT_EQ(cd.GetMotion(), app::kCdPaused);
        cd.Stop();
        EXPECT_EQ(cd.GetMotion(), app::kCdStopped);
        cd.Close();
    }
    platform::settings().reset(platform::Setting::WaveDevice);
}

TEST(Playback, AScreenChangeHandsTheVideoWindowToThePlayingEngineAgain) {
    PlaybackPanel f;
    auto& panel = f.Begin();
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *f.engines.navigator;
    // Wipes the window the navigator was given on entering the medium; otherwise the later check
    // would hold without anything being handed over.
    nav.display = nullptr;
    panel.DisplayChange();
    EXPECT_EQ(nav.display, nullptr) << "the screen settles first";
    // The hand-over comes some time after DisplayChange has returned, so events have to run until
    // it happens; the ten seconds are just an upper limit.
    ASSERT_TRUE(WaitFor([&] { return nav.display == &panel.Overlay(); }, 10000));
}
