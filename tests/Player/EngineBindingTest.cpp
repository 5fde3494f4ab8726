// The panel's engine components bound to the real ones, against the
// recording fake engine libraries beside this test program (the
// components search the program's folder first); and the program itself
// started with the real engine libraries and a DVD image as a drive.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../EngineComponents/FakeJournal.h"
#include "Bmanimate.h"
#include "EngineBindings.h"
#include "PanelFixture.h"
#include "ProgramEnvironment.h"

namespace {

using Calls = std::vector<std::string>;

// The journal's calls since the last take that change something.
Calls Commands() {
    // Taking empties the journal, so each call sees just what happened since the one before. The
    // filter looks at the start of the name: "GetDomain()" is dropped while "PartOfTitlePlay(2,4)"
    // stays, which lets a test compare whole lists without counting the panel's polling.
    Calls calls = fake::take();
    std::erase_if(calls, [](const std::string& c) { return c.rfind("Get", 0) == 0 || c == "IsInMenu()"; });
    return calls;
}

// The constructor only scripts the engine's answers and fills the options; the panel itself comes
// from Start(), which each test calls. A test can therefore still script other answers in between.
struct BoundPanel : PanelFixture {
    app::EngineBindings bindings;

    BoundPanel() {
        fake::reset();
        // The disc stands at title 2 of 5 and chapter 3 of 10, with two audio streams and two
        // angles. The expected calls below follow from these numbers, so changing one here means
        // changing them too.
        fake::set("GetNumberOfTitles", 5);
        fake::set("GetTitle", 2);
        fake::set("GetPartOfTitle", 3);
        fake::set("GetNumberOfPartOfTitles", 10);
        fake::set("GetNumberOfAudioStreams", 2);
        fake::set("GetNumberOfSubpictureStreams", 3);
        fake::set("GetNumberOfAngles", 2);
        fake::set("GetDomain", 6);
        options.engines = &bindings;
        options.program_folder = ORVEX_BIN_DIR "/";  // the skins and language libraries
    }
    // Valid only after Start() has made the panel and its navigator. The cast to a reference
    // throws std::bad_cast if the panel holds another kind of navigator, so a wrong binding ends
    // the test at once.
    app::NavigatorBinding& Navigator() { return dynamic_cast<app::NavigatorBinding&>(*panel->Navigator()); }
};

struct PanelCase {
    const char* what;
    std::function<void(app::TMainCtrlForm&)> operation;
    Calls calls;  // the navigator's exports reached, in order
};

}  // namespace

TEST(EngineBindings, PanelOperationsReachTheNavigatorEngine) {
    BoundPanel fixture;
    app::TMainCtrlForm& panel = fixture.Start();
    ASSERT_FALSE(panel.Terminated());
    ASSERT_NE(panel.DiscManager(), nullptr);
    ASSERT_NE(panel.VcdNavigator(), nullptr);
    // The video window was handed to the navigator as its message target.
    EXPECT_EQ(fixture.Navigator().Display().Window(), &panel.Overlay());
    // The drive from the fake disc manager reaches the navigator.
    EXPECT_EQ(fixture.Navigator().Component().DriveLetter(), 'D');

    // The engine has to be up before the cases run. The take after entering the medium throws away
    // the calls of the start, so that the first case sees only its own.
    ASSERT_EQ(fixture.Navigator().Component().StartUp(), 1);
    panel.EnterMedium(app::kMediaDvd);
    fake::take();

    // The cases share one panel and run in this order; the last destroys the engine and so has to
    // stay last. The slider's 3725 seconds are 3600 + 2 * 60 + 5, hence TimeSearch(1:2:5.0).
    const PanelCase cases[] = {
        {"next chapter on the tick",
         [](app::TMainCtrlForm& p) {
             p.DetectRequest = p.MediumArrived = false;  // no medium detection on this tick
             // One step forward from the scripted chapter 3 of title 2 gives PartOfTitlePlay(2,4).
             // The step is only a request in a field; the tick carries it out.
             p.ChapterStep = 1;
             p.Timer1Timer();
         },
         {"PartOfTitlePlay(2,4)"}},
        {"time from the slider", [](app::TMainCtrlForm& p) { p.SliderTime = 3725; p.SliderClick(); },
         {"TimeSearch(1:2:5.0)"}},
        {"parental level", [](app::TMainCtrlForm& p) { p.SetParentalLevel(8); }, {"SetParentalLevel(8)"}},
        {"keep the aspect ratio", [](app::TMainCtrlForm& p) { p.SetAspectRatio(true); }, {"SetAspectRatio(1,1)"}},
        {"second audio stream from the menu",
         [](app::TMainCtrlForm& p) {
             p.BuildAudioMenu(true);
             // A failed ASSERT leaves just this lambda, not the test. It keeps the index below in
             // range, and the loop then goes on to compare the calls.
             ASSERT_GE(p.PopupAudioLanguage().actions().size(), 2);
             // Audio streams count from 0 in the engine, so the second menu entry, index 1, asks
             // for stream 1.
             p.PopupAudioLanguage().actions()[1]->trigger();
         },
         {"AudioStreamChange(1)"}},
        {"angle from the menu",
         [](app::TMainCtrlForm& p) {
             p.BuildAngleMenu(true);
             ASSERT_GE(p.PopupAngle().actions().size(), 2);
             // Angles count from 1 in the engine, so the entry with index 1 asks for angle 2,
             // unlike the audio menu.
             p.PopupAngle().actions()[1]->trigger();
         },
         {"AngleChange(2)"}},
        {"stop and release", [](app::TMainCtrlForm& p) { p.StopAndRelease(); }, {"Stop()", "Helmsman_Destroy()"}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.operation(panel);
        Calls calls = Commands();
        // The tick also lets the navigator process its events.
        std::erase(calls, "Process()");
        // The lists must match in full: an extra, missing or reordered command fails the case just
        // as a wrong argument does.
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(EngineBindings, PanelOperationsReachTheVideoCdEngine) {
    BoundPanel fixture;
    app::TMainCtrlForm& panel = fixture.Start();
    auto& vcd = dynamic_cast<app::VcdNavigatorBinding&>(*panel.VcdNavigator());
    EXPECT_EQ(vcd.Display().Window(), &panel.Overlay());
    // Clears what the panel's start left in the journal, so that the front of the next take is the
    // first call StartUp() makes.
    fake::take();
    ASSERT_EQ(vcd.Component().StartUp(), 1);
    // The navigator is made on the drive the panel selected.
    const Calls start = fake::take();
    ASSERT_FALSE(start.empty());
    // Only the function and the drive letter are compared; the rest of the arguments is left open.
    EXPECT_EQ(start.front().rfind("Cdpilot_Create(D", 0), 0u) << start.front();
    panel.EnterMedium(app::kMediaVcd20);
    panel.DetectRequest = panel.MediumArrived = false;
    fake::take();

    const PanelCase cases[] = {
        {"number entry on the second tick",
         [](app::TMainCtrlForm& p) {
             // The journal is read after both ticks, so the one expected MenuCall covers the two
             // together: sending the entry again on the other tick would fail the case.
             p.NumberEntry = 3;
             p.Timer1Timer();
             p.Timer1Timer();
         },
         {"MenuCall(4,3)"}},
        {"stop and release", [](app::TMainCtrlForm& p) { p.StopAndRelease(); }, {"Stop()", "Cdpilot_Destroy()"}},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.operation(panel);
        EXPECT_EQ(Commands(), c.calls);
    }
}

TEST(EngineBindings, PlayStartsTheDvdInTheChosenDriveAndAFailedStartIsNotPlaying) {
    const QString folder = QString(ORVEX_FIXTURES) + "/dvd/folder";
    if (!QFileInfo::exists(folder + "/VIDEO_TS")) GTEST_SKIP() << "fixture missing: the test disc folder";
    // The drive mapping is set before the panel is built and lasts to the end of the test, so both
    // play commands find the folder as drive D.
    ScopedDrives drives("D=" + folder);
    BoundPanel fixture;
    app::TMainCtrlForm& panel = fixture.Start();
    // With the timer stopped, no tick can add calls or look for a medium between the steps; the
    // play commands alone move the panel on.
    panel.Timer1().stop();
    if (auto* logo = panel.Skin().Control<TBmAnimation>("CompanyLogo")) logo->SetPlay(false);
    fake::take();
    // The navigator engine refuses the disc: nothing plays.
    fake::set("ret.Helmsman_Create", 0x20001);
    panel.PlayCommand();
    Calls calls = fake::take();
    ASSERT_FALSE(calls.empty());
    // Exactly one attempt is allowed on drive D: a refused disc must not be tried a second time
    // within the same play command.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("Helmsman_Create(D:", 0) == 0; }), 1)
        << ::testing::PrintToString(calls);
    EXPECT_FALSE(panel.MediumStarted);
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
    EXPECT_FALSE(panel.Overlay().isVisible());
    // Now it takes the disc.
    fake::set("ret.Helmsman_Create", 0);
    // The same panel is used again, which also shows that the refusal left nothing behind that
    // blocks a later start.
    panel.PlayCommand();
    EXPECT_TRUE(panel.MediumStarted);
    EXPECT_EQ(panel.MediaType, app::kMediaDvd);
    EXPECT_TRUE(panel.Overlay().isVisible());
    fake::take();
    panel.PauseCommand();
    EXPECT_EQ(Commands(), Calls{"PauseOn()"});
}

TEST(EngineBindings, QueriesAnswerFromTheEngine) {
    BoundPanel fixture;
    app::TMainCtrlForm& panel = fixture.Start();
    ASSERT_EQ(fixture.Navigator().Component().StartUp(), 1);
    panel.EnterMedium(app::kMediaDvd);
    fake::set("GetDomain", app::kDomainTitleSetMenu);
    fake::take();
    EXPECT_TRUE(panel.IsInDvdMenu());
    Calls calls = fake::take();
    // The answer alone could come from a stored value; the journal proves that the engine was
    // asked.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetDomain()"), calls.end()) << ::testing::PrintToString(calls);
    fake::set("GetDomain", 6);
    EXPECT_FALSE(panel.IsInDvdMenu());
    app::NavigatorComponent& navigator = *panel.Navigator();
    EXPECT_EQ(navigator.GetNumberOfPartOfTitles(), 10);
    EXPECT_EQ(navigator.GetNumberOfAudioStreams(), 2);
    EXPECT_EQ(panel.DiscManager()->GetNumberOfDrives(), 2);
    // Drive indexes count from 0, so index 1 is the second drive, after D.
    EXPECT_EQ(panel.DiscManager()->GetDriveLetter(1), 'E');
    // A negative panel number never reaches the engine as a huge one.
    navigator.SetAudioStream(-1);
    EXPECT_EQ(Commands(), Calls{});
}

TEST(EngineBindings, EngineMessagesToTheVideoWindowArriveOnTheGuiThread) {
    QWidget window;
    app::VideoWindowTarget target;
    target.Bind(&window);
    std::vector<std::uint32_t> ids;
    bool on_gui_thread = true;
    // Connected without a receiver object, the lambda runs in whichever thread emits the signal.
    // That makes the thread check meaningful, and the vector needs no lock as long as delivery
    // stays on the GUI thread.
    QObject::connect(&target, &app::VideoWindowTarget::Arrived, [&](const platform::Message& message) {
        ids.push_back(message.id);
        on_gui_thread = on_gui_thread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    std::thread engine([&target] {
        platform::post_message(&target, platform::kMessageDisplayChange, 1, 2);
        platform::post_message(&target, platform::kMessageEngineError, 0, 0);
    });
    // Both messages are posted before the waiting starts. The GUI thread is blocked here, so they
    // can be delivered there only once WaitFor runs, and the order checked below is the order of
    // posting.
    engine.join();
    ASSERT_TRUE(WaitFor([&] { return ids.size() == 2; }));
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{platform::kMessageDisplayChange, platform::kMessageEngineError}));
    EXPECT_TRUE(on_gui_thread);
}

TEST(EngineBindings, ProgramWithTheRealEnginesShowsItsPanelWithADvdDrive) {
    const QString image = QString(ORVEX_FIXTURES) + "/dvd/dvd.iso";
    if (!QFileInfo::exists(image)) GTEST_SKIP() << "fixture missing: " << image.toStdString();
    QTemporaryDir home;
    for (const char* folder : {"run", "config", "data"}) QDir().mkpath(home.filePath(folder));
    // The runtime folder must belong to the user alone, as the XDG rules demand; Qt complains
    // about wider permissions.
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVEX_DRIVES", "V=" + image);
    env.insert("ORVEX_OPTICAL_DEVICES", "");
    env.insert("ORVEX_WAVE_DEVICE", "null");
    app::test::LeaveQtExitToQt(env);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ORVEX_BIN_DIR "/Orvex", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The shown panel has made its password file.
    const QString password = home.filePath("data/orvex/orvex.dat");
    // A new QFileInfo on each poll avoids its cached values. A missing file has size 0, so waiting
    // for the full 2048 bytes covers both a file not yet made and one half written.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(password).size() == 2048; }, 20000))
        << program.readAllStandardError().toStdString();
    // The initialisation tick makes the components and the one-second tick
    // polls them: the program lives through a few ticks.
    EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    // On Unix terminate() sends SIGTERM. A program that just died of it would count as crashed, so
    // this demands an orderly shutdown.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
}
