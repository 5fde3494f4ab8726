// The CD audio component on the image drive of the sox-made audio CD:
// tracks and lengths, motion, positions, repeat, and what it ignores.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "CdFixture.h"
#include "Library.h"
#include "Mcicdaud.h"
#include "Spindle.h"

// Drives a TMciCdAudio on drive letters bound to disc images, with the sound going to a capture
// device that the test itself plays forward. DriveCapture advances that device, UpdateStatus makes
// the component read the state of play, and Notified arrives through the Qt event queue, so a test
// decides which of the two comes first. The drives are bound once in initTestCase, before the
// first Open. Tests that need the fixture disc skip when its files are absent, while the 120-track
// image is written at run time.
Q_DECLARE_METATYPE(CdNotify)

namespace {

// Handed to each component through its device options, and held by discTakenOut around its own
// calls to the disc manager.
std::mutex g_disc_lock;

// A macro because QSKIP returns from the function it stands in: inside a helper it would leave
// only the helper, and the test would run on without its files.
#define REQUIRE_CDDA()                                                      \
    do {                                                                    \
        const std::string missing = cdtest::MissingFixtures();              \
        if (!missing.empty()) QSKIP(missing.c_str());                       \
    } while (0)

// The spy is declared after the component and is therefore destroyed before it.
struct Rig {
    TMciCdAudio cd;
    QSignalSpy notified{&cd, &TMciCdAudio::Notified};
    Rig() { cd.SetDeviceOptions({"capture", &g_disc_lock}); }
    // Plays until the component has taken `count` notifications.
    bool PlayUntilNotified(qsizetype count) {
        // Counts from the creation of the rig, not from this call: after one earlier notification,
        // a count of 2 waits for just one more. Events are processed between the steps because the
        // notification is queued.
        return cdtest::DriveCapture([&] { return notified.count() >= count; },
                                    [] { QCoreApplication::processEvents(); });
    }
};

}  // namespace

class MciCdAudioTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase() {
        qRegisterMetaType<CdNotify>();
        QVERIFY(m_folder.isValid());
        // The image lies in m_folder, a member, so its files stay in place for as long as the test
        // object lives.
        cdtest::UseImageDrives(cdtest::WriteManyTrackImage(m_folder.path().toStdString(), 120));
    }

    void tracksAndLengthsAsCdInfo() {
        REQUIRE_CDDA();
        Rig rig;
        QCOMPARE(rig.cd.Motion(), TMotion::NOT_READY);
        QVERIFY(rig.cd.Open("R:"));
        QVERIFY(rig.cd.Open("R:"));  // already open
        QCOMPARE(rig.cd.Motion(), TMotion::STOP);
        const std::vector<std::uint32_t> starts = cdtest::CdInfoStarts();
        // The last entry is the lead-out, so there is one more start than there are tracks.
        QCOMPARE(rig.cd.Tracks(), static_cast<int>(starts.size()) - 1);
        QCOMPARE(rig.cd.Track(), 1);
        for (int t = 1; t <= rig.cd.Tracks(); ++t) {
            rig.cd.SetTrack(t);
            const auto i = static_cast<std::size_t>(t);
            // Track t runs from entry t - 1 to entry t, at 75 sectors a second. A track of 187
            // sectors (2 s 37 frames) gives 2.
            QCOMPARE(rig.cd.LengthOfTrack(), static_cast<int>((starts[i] - starts[i - 1]) / 75));  // whole seconds
        }
        QCOMPARE(rig.cd.Track(), 3);
        QCOMPARE(rig.cd.LengthOfTrack(), 62);
        rig.cd.SetTrack(4);
        rig.cd.SetTrack(0);
        QCOMPARE(rig.cd.Track(), 3);
        rig.cd.Close();
        QCOMPARE(rig.cd.Motion(), TMotion::NOT_READY);
        QCOMPARE(rig.cd.Tracks(), 0);
    }

    void atMost99Tracks() {
        Rig rig;
        QVERIFY(rig.cd.Open("S:"));
        // The image has 120 tracks, but a CD numbers its tracks only up to 99.
        QCOMPARE(rig.cd.Tracks(), 99);
        rig.cd.SetTrack(99);
        QCOMPARE(rig.cd.Track(), 99);
        rig.cd.SetTrack(100);
        QCOMPARE(rig.cd.Track(), 99);
    }

    void notReadyIgnoresCommands() {
        Rig rig;
        rig.cd.SetMotion(TMotion::PLAY);
        rig.cd.SetTrack(1);
        rig.cd.SetPositionInTrack(0);
        QCOMPARE(rig.cd.Motion(), TMotion::NOT_READY);
        // Track 0 means that no disc is open; an opened disc starts at track 1.
        QCOMPARE(rig.cd.Track(), 0);
        QVERIFY(!rig.cd.Open("Q:"));  // no such drive
        QCOMPARE(rig.cd.Motion(), TMotion::NOT_READY);
    }

    void positionWithinTheTrack() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        rig.cd.SetTrack(2);  // 2 s 37 frames: 2 whole seconds
        // The length in whole seconds is itself still a valid position; 3 and -1 are refused and
        // leave the 2 in place.
        rig.cd.SetPositionInTrack(2);
        QCOMPARE(rig.cd.PositionInTrack(), 2);
        rig.cd.SetPositionInTrack(3);
        QCOMPARE(rig.cd.PositionInTrack(), 2);
        rig.cd.SetPositionInTrack(-1);
        QCOMPARE(rig.cd.PositionInTrack(), 2);
    }

    // Play, pause and stop as the panel drives them, the position read back
    // past the first minute of track 3.
    void playPauseStop() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        rig.cd.SetTrack(3);
        // Starting at 59 takes the position across the minute: one that lost its minutes would
        // read 1 instead of 61.
        rig.cd.SetPositionInTrack(59);
        rig.cd.SetMotion(TMotion::PLAY);
        QCOMPARE(rig.cd.Motion(), TMotion::PLAY);
        // A step of 44100 / 5 = 8820 frames is 0.2 s of sound, so several status reads fall
        // between second 61 and the end.
        QVERIFY(cdtest::DriveCapture(
            [&] {
                rig.cd.UpdateStatus();
                return rig.cd.PositionInTrack() >= 61;
            },
            {}, 44100 / 5));  // small steps: the track ends 1.13 s later
        QCOMPARE(rig.cd.Track(), 3);
        QCOMPARE(rig.cd.Motion(), TMotion::PLAY);
        rig.cd.SetMotion(TMotion::PAUSE);
        rig.cd.UpdateStatus();  // the device says stop; the component stays paused
        QCOMPARE(rig.cd.Motion(), TMotion::PAUSE);
        // The play cut short by the pause is reported as Aborted, and the wait runs the event loop
        // that delivers it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.notified.count(), 1, 10000);
        QCOMPARE(rig.notified.at(0).at(0).value<CdNotify>(), CdNotify::Aborted);
        rig.cd.SetMotion(TMotion::STOP);
        QCOMPARE(rig.cd.PositionInTrack(), 0);
        rig.cd.UpdateStatus();
        QCOMPARE(rig.cd.Motion(), TMotion::STOP);
    }

    // A new track while playing plays from its start.
    void trackChangeWhilePlaying() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        rig.cd.SetMotion(TMotion::PLAY);
        QVERIFY(cdtest::DriveCapture([&] {
            rig.cd.UpdateStatus();
            return rig.cd.PositionInTrack() >= 1;
        }));
        // Marks the end of what was captured before the track change, so that the comparison below
        // looks only at later sound.
        const std::size_t before = platform::current_capture_device()->captured().size();
        rig.cd.SetTrack(2);
        QCOMPARE(rig.cd.PositionInTrack(), 0);
        QVERIFY(rig.PlayUntilNotified(2));  // aborted by the stop, then the new play ends
        QCOMPARE(rig.notified.at(1).at(0).value<CdNotify>(), CdNotify::Successful);
        const auto bytes = platform::current_capture_device()->captured();
        const std::string after(reinterpret_cast<const char*>(bytes.data()) + before, bytes.size() - before);
        // What played after the change ends with tracks 2 and 3 whole.
        const std::string tail = cdtest::WavData(2) + cdtest::WavData(3);
        QVERIFY(after.size() >= tail.size());
        // Only the end is compared, which leaves room for bytes of the old play behind the mark.
        QVERIFY(after.compare(after.size() - tail.size(), tail.size(), tail) == 0);
        rig.cd.UpdateStatus();
        QCOMPARE(rig.cd.Motion(), TMotion::STOP);
    }

    void repeatStartsOver() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        rig.cd.SetRepeat(true);
        rig.cd.SetTrack(3);
        rig.cd.SetPositionInTrack(61);
        rig.cd.SetMotion(TMotion::PLAY);
        QVERIFY(rig.PlayUntilNotified(1));
        QCOMPARE(rig.notified.at(0).at(0).value<CdNotify>(), CdNotify::Successful);
        rig.cd.UpdateStatus();
        QCOMPARE(rig.cd.Motion(), TMotion::PLAY);
        // Repeat means the whole disc: play goes on from track 1, not from track 3 where it was
        // started.
        QCOMPARE(rig.cd.Track(), 1);
    }

    // The status tick can see the end of play before the notification
    // arrives; the disc still starts over.
    void repeatAfterTheTickSawTheEnd() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        rig.cd.SetRepeat(true);
        rig.cd.SetTrack(3);
        rig.cd.SetPositionInTrack(62);
        rig.cd.SetMotion(TMotion::PLAY);
        // No events are handled here, so the notification waits in the queue.
        QVERIFY(cdtest::DriveCapture([&] {
            rig.cd.UpdateStatus();
            return rig.cd.Motion() == TMotion::STOP;
        }));
        QCOMPARE(rig.notified.count(), 0);
        // Now the event loop runs, and handling the late notification turns STOP back into PLAY.
        QTRY_COMPARE_WITH_TIMEOUT(rig.notified.count(), 1, 10000);
        QCOMPARE(rig.cd.Motion(), TMotion::PLAY);
        QCOMPARE(rig.cd.Track(), 1);
        QCOMPARE(rig.cd.PositionInTrack(), 0);
    }

    void discTakenOut() {
        REQUIRE_CDDA();
        Rig rig;
        QVERIFY(rig.cd.Open("R:"));
        // The test ejects through a disc manager of its own, so the component can learn of it only
        // from the drive's state.
        auto library = platform::Library::load("Spindle");
        QVERIFY(library);
        IDiscManager* disc = nullptr;
        library->function<DvdMgrCreateFn>("DvdMgr_Create")(&disc);
        auto eject = [&](bool out) {
            std::lock_guard lock(g_disc_lock);
            disc->SetDriveLetter(cdtest::kDrive);
            disc->SetEjected(out ? 1 : 0);
        };
        eject(true);
        // The comma expression refreshes the status on each retry before the motion is tested.
        QTRY_VERIFY_WITH_TIMEOUT((rig.cd.UpdateStatus(), rig.cd.Motion() == TMotion::NOT_READY), 20000);
        QCOMPARE(rig.cd.Track(), 0);
        rig.cd.SetMotion(TMotion::PLAY);
        QCOMPARE(rig.cd.Motion(), TMotion::NOT_READY);
        eject(false);
        QTRY_VERIFY_WITH_TIMEOUT((rig.cd.UpdateStatus(), rig.cd.Motion() == TMotion::STOP), 20000);
        // A disc put back is treated like a newly opened one: stopped, at track 1.
        QCOMPARE(rig.cd.Track(), 1);
        library->function<DvdMgrDestroyFn>("DvdMgr_Destroy")(disc);
    }
};

// The test class is defined in this source file, so the moc output for it has to be included after
// the class.
QTEST_MAIN(MciCdAudioTest)
#include "MciCdAudioTest.moc"
