// The CD audio device on an image drive of the sox-made audio CD: its table
// of contents against cd-info, the samples it plays against bchunk's split
// of the image, and its modes and notifications.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "CdAudioDevice.h"
#include "CdFixture.h"
#include "Library.h"
#include "Spindle.h"
#include "WaitUntil.h"

namespace {

// Plays a CD image through a capturing sound device and compares the bytes, positions, modes and
// notifications with what outside tools say of the same image. A Rig opens the drive and gathers
// notifications; DriveCapture then runs the sound device until a condition holds, and Captured
// returns what was played. Notifications and disc changes arrive from other threads, so most
// checks on them poll through Eventually. REQUIRE_CDDA has to stand directly in the test body,
// before a Rig is made, because GTEST_SKIP returns only from the function it is in.
#define REQUIRE_CDDA()                                                       \
    do {                                                                     \
        const std::string missing = cdtest::MissingFixtures();               \
        if (!missing.empty()) GTEST_SKIP() << missing;                       \
    } while (0)

// The notifications a device gave, in order; filled on its threads.
struct Notes {
    std::mutex mutex;
    std::vector<CdNotify> list;
    // Returns a copy made under the lock, so a test can compare it while the device's threads go
    // on adding.
    std::vector<CdNotify> Get() {
        std::lock_guard lock(mutex);
        return list;
    }
};

// Shared by the audio device, which gets its address, and DiscManager, which holds it while it
// works the drive. At namespace scope it outlives every Rig.
std::mutex g_disc_lock;

struct Rig {
    // Must stay ahead of device: members are destroyed in reverse order, so the device and its
    // callback are gone before the list they write to.
    Notes notes;
    std::unique_ptr<CdAudioDevice> device;
    Rig() {
        // The image drives have to be in place before Open looks for the drive letter.
        cdtest::UseImageDrives();
        device = CdAudioDevice::Open(std::string(1, cdtest::kDrive) + ":", {"capture", &g_disc_lock},
                                     [this](CdNotify n) {
                                         // The callback keeps this, so a Rig must stay where it
                                         // was built; the mutex in Notes already prevents copying
                                         // and moving it.
                                         std::lock_guard lock(notes.mutex);
                                         notes.list.push_back(n);
                                     });
    }
    // Needs a capture device to exist, so call it after a play has started and before the audio
    // device is closed. The samples are returned as raw bytes, to compare with the WAV data
    // directly.
    std::string Captured() const {
        const auto bytes = platform::current_capture_device()->captured();
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    // This ends when the mode leaves Play for whatever reason: a disc taken out ends it as well as
    // the end of the last track. The notifications tell the two apart.
    bool PlayToTheEnd() {
        return cdtest::DriveCapture([&] { return device->Mode() != CdMode::Play; });
    }
};

// The disc manager as the rest of the program uses it, for ejecting.
class DiscManager {
public:
    DiscManager() {
        m_library = platform::Library::load("Spindle");
        auto create = m_library->function<DvdMgrCreateFn>("DvdMgr_Create");
        m_destroy = m_library->function<DvdMgrDestroyFn>("DvdMgr_Destroy");
        create(&m_disc);
    }
    // The body runs before the members are destroyed, so the library that holds m_destroy is still
    // loaded at this call.
    ~DiscManager() { m_destroy(m_disc); }
    void Eject(bool out) {
        // The drive letter and the eject belong together, so one lock covers both and the audio
        // device can't use the disc in between.
        std::lock_guard lock(g_disc_lock);
        m_disc->SetDriveLetter(cdtest::kDrive);
        m_disc->SetEjected(out ? 1 : 0);
    }

private:
    std::unique_ptr<platform::Library> m_library;
    DvdMgrDestroyFn m_destroy = nullptr;
    IDiscManager* m_disc = nullptr;
};

// The whole disc in playing order, which is what a play from track 1 must deliver with nothing
// added between the tracks.
std::string AllTracks() { return cdtest::WavData(1) + cdtest::WavData(2) + cdtest::WavData(3); }

bool Eventually(const std::function<bool()>& condition) { return orvex_test::wait_until(condition); }

}  // namespace

TEST(CdAudioDevice, TracksMatchCdInfo) {
    REQUIRE_CDDA();
    Rig rig;
    ASSERT_NE(rig.device, nullptr);
    const std::vector<std::uint32_t> starts = cdtest::CdInfoStarts();
    ASSERT_EQ(starts.size(), 4u);  // three tracks and the lead-out
    EXPECT_TRUE(rig.device->MediaPresent());
    EXPECT_EQ(rig.device->Mode(), CdMode::Stop);
    ASSERT_EQ(rig.device->NumberOfTracks(), 3);
    for (int t = 1; t <= 3; ++t) {
        const auto i = static_cast<std::size_t>(t);
        // Tracks count from 1 and the list from 0, so track t starts at entry t - 1 and ends where
        // the next one starts. For track 3 that is entry 3, the lead-out.
        EXPECT_EQ(rig.device->TrackLength(t), static_cast<int>(starts[i] - starts[i - 1])) << "track " << t;
        EXPECT_EQ(std::size_t(rig.device->TrackLength(t)) * cdtest::kSectorBytes, cdtest::WavData(t).size());
    }
    // A track number past the last gives length 0 and not an error.
    EXPECT_EQ(rig.device->TrackLength(4), 0);
}

TEST(CdAudioDevice, NoSuchDrive) {
    REQUIRE_CDDA();
    // No Rig here, since that would open the drive that does exist; only the image drives are
    // needed.
    cdtest::UseImageDrives();
    EXPECT_EQ(CdAudioDevice::Open("Q:", {"capture", &g_disc_lock}, nullptr), nullptr);
}

TEST(CdAudioDevice, PlaysTheImageSamples) {
    REQUIRE_CDDA();
    Rig rig;
    // The position is track, minutes, seconds and frames, and the second argument asks for a
    // notification when the play ends.
    ASSERT_TRUE(rig.device->Play({1, 0, 0, 0}, true));
    EXPECT_EQ(rig.device->Mode(), CdMode::Play);
    ASSERT_TRUE(rig.PlayToTheEnd());
    const std::string played = rig.Captured(), expected = AllTracks();
    ASSERT_EQ(played.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a difference doesn't print the whole audio; the sizes
    // are checked first, with numbers that can be read.
    EXPECT_TRUE(played == expected) << "the samples played differ from the image's";
    EXPECT_TRUE(Eventually([&] { return rig.notes.Get() == std::vector<CdNotify>{CdNotify::Successful}; }));
    // A CD second has 75 frames: 4660 is 62 * 75 + 10. The position counts from the start of track
    // 3, not of the disc, and stays in that track when the play is over.
    const CdTmsf end = rig.device->Position();  // the end of track 3: 4660 frames = 1:02.10
    EXPECT_EQ(end.track, 3);
    EXPECT_EQ(end.minutes, 1);
    EXPECT_EQ(end.seconds, 2);
    EXPECT_EQ(end.frames, 10);
}

TEST(CdAudioDevice, PlaysFromAPositionInsideATrack) {
    REQUIRE_CDDA();
    Rig rig;
    ASSERT_TRUE(rig.device->Play({3, 1, 0, 30}, false));
    ASSERT_TRUE(rig.PlayToTheEnd());
    const std::string track3 = cdtest::WavData(3);
    // 1:00.30 into the track is 60 * 75 + 30 = 4530 sectors, so of the track's 4660 only the last
    // 130 are played.
    const std::size_t from = (60 * 75 + 30) * cdtest::kSectorBytes;
    EXPECT_TRUE(rig.Captured() == track3.substr(from));
    EXPECT_TRUE(rig.notes.Get().empty());
}

TEST(CdAudioDevice, RefusesPositionsOutsideTheAudio) {
    REQUIRE_CDDA();
    Rig rig;
    EXPECT_FALSE(rig.device->Play({4, 0, 0, 0}, true));
    EXPECT_FALSE(rig.device->Play({0, 0, 0, 0}, true));
    // 2 s 37 frames is 2 * 75 + 37 = 187, the length of the track. Frame 188 is refused, while 187
    // is still accepted below and is the same place as the start of track 3.
    EXPECT_FALSE(rig.device->Play({2, 0, 2, 38}, true));  // track 2 is 2 s 37 frames
    EXPECT_FALSE(rig.device->Play({1, -1, 0, 0}, true));
    // A refused play leaves the device stopped, as if it had not been asked.
    EXPECT_EQ(rig.device->Mode(), CdMode::Stop);
    EXPECT_TRUE(rig.device->Play({2, 0, 2, 37}, true));  // its very end: plays on into track 3
    EXPECT_EQ(rig.device->Position().track, 3);
}

// A pause holds the position at the last sample played and reports stop.
TEST(CdAudioDevice, PauseHoldsThePosition) {
    REQUIRE_CDDA();
    Rig rig;
    ASSERT_TRUE(rig.device->Play({2, 0, 0, 0}, true));
    ASSERT_TRUE(cdtest::DriveCapture([&] { return rig.device->Position().seconds >= 1; }));
    rig.device->Pause();
    EXPECT_EQ(rig.device->Mode(), CdMode::Stop);
    // Read without waiting, so Pause has to deliver the notification before it returns.
    EXPECT_EQ(rig.notes.Get(), std::vector<CdNotify>{CdNotify::Aborted});
    // Once paused, the device plays nothing more and stands where it stopped.
    platform::WaveCaptureDevice* capture = platform::current_capture_device();
    // 588 sample frames are one CD sector, 44100 / 75. Advancing until nothing is taken any more
    // plays out what was still queued, so the captured size is final from here.
    ASSERT_TRUE(Eventually([&] { return capture->advance(588) == 0; }));
    const std::size_t sectors = rig.Captured().size() / cdtest::kSectorBytes;
    EXPECT_TRUE(Eventually([&] {
        const CdTmsf at = rig.device->Position();
        // The play began at the start of track 2, so the position within the track equals the
        // sectors captured. Minutes can be left out, as the track is under 3 seconds long.
        return at.track == 2 && static_cast<std::size_t>(at.seconds * 75 + at.frames) == sectors;
    })) << sectors << " sectors played";
    EXPECT_EQ(capture->advance(44100), 0u);
}

// Steps of a script for the modes and notifications table.
enum class Step { PlayNotify, PlayQuiet, Pause, Stop, OneSecond, ToTheEnd, Linger, Eject };

// One row of the table: notes is the full list expected, in order, and mode is where the device
// must settle after the last step.
struct Script {
    const char* name;
    std::vector<Step> steps;
    std::vector<CdNotify> notes;
    CdMode mode;
};

class CdAudioModes : public testing::TestWithParam<Script> {};

TEST_P(CdAudioModes, NotifiesAsScripted) {
    REQUIRE_CDDA();
    const Script& script = GetParam();
    // Declared before rig, so it is destroyed after the audio device has been closed.
    std::unique_ptr<DiscManager> disc;
    Rig rig;
    ASSERT_NE(rig.device, nullptr);
    for (Step step : script.steps) {
        switch (step) {
        // Plays start near the end of track 3, so that playing to the end is quick.
        case Step::PlayNotify: ASSERT_TRUE(rig.device->Play({3, 1, 0, 0}, true)); break;
        // Track 3 has 4660 frames. The play with notification starts at 4500 and has 160 left,
        // over 2 seconds, so a OneSecond step leaves it running; this one starts at 4575 and has
        // 85 left.
        case Step::PlayQuiet: ASSERT_TRUE(rig.device->Play({3, 1, 1, 0}, false)); break;
        case Step::Pause: rig.device->Pause(); break;
        case Step::Stop: rig.device->Stop(); break;
        case Step::OneSecond: {
            // Frames played since this play began (its reset restarted the count).
            platform::WaveCaptureDevice* capture = platform::current_capture_device();
            const std::uint64_t before = capture->position();
            ASSERT_TRUE(cdtest::DriveCapture([&] { return capture->position() >= before + 44100; }, {}, 44100 / 5));
            break;
        }
        case Step::ToTheEnd: ASSERT_TRUE(rig.PlayToTheEnd()); break;
        case Step::Linger:  // the sound device's clock runs on, whether anything plays or not
            // Ten fifths make two seconds. Waiting for the callbacks after each lets a late or
            // second notification arrive, where it would spoil the expected list.
            for (int i = 0; i < 10; ++i) {
                platform::current_capture_device()->advance(44100 / 5);
                platform::current_capture_device()->wait_callbacks();
            }
            break;
        case Step::Eject:
            disc = std::make_unique<DiscManager>();
            disc->Eject(true);
            break;
        }
    }
    // Notifications still on their way come before the mode settles.
    ASSERT_TRUE(Eventually([&] { return rig.device->Mode() == script.mode; }));
    EXPECT_TRUE(Eventually([&] { return rig.notes.Get() == script.notes; })) << rig.notes.Get().size() << " notifications";
    EXPECT_EQ(rig.device->Mode(), script.mode);
    // Puts the disc back, so the drive isn't left open after the script.
    if (disc) disc->Eject(false);
}

// In these rows each play that asked for it gives one notification: Successful at the end of the
// disc, Superseded when another notifying play replaces it, Aborted when a quiet play, a pause or
// a stop ends it, and Failure when the disc goes. Pausing or stopping an idle device gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, CdAudioModes,
    testing::Values(
        Script{"PlayedToTheEndSucceedsOnce", {Step::PlayNotify, Step::ToTheEnd, Step::Linger}, {CdNotify::Successful},
               CdMode::Stop},
        Script{"QuietPlayNotifiesNothing", {Step::PlayQuiet, Step::ToTheEnd}, {}, CdMode::Stop},
        Script{"SupersededByAPlayThatNotifies",
               {Step::PlayNotify, Step::OneSecond, Step::PlayNotify, Step::ToTheEnd},
               {CdNotify::Superseded, CdNotify::Successful}, CdMode::Stop},
        Script{"AbortedByAQuietPlay", {Step::PlayNotify, Step::PlayQuiet, Step::ToTheEnd}, {CdNotify::Aborted},
               CdMode::Stop},
        Script{"PausedReportsStop", {Step::PlayNotify, Step::OneSecond, Step::Pause}, {CdNotify::Aborted},
               CdMode::Stop},
        Script{"StoppedReportsStop", {Step::PlayNotify, Step::Stop, Step::Linger}, {CdNotify::Aborted},
               CdMode::Stop},
        Script{"PauseWhenStoppedDoesNothing", {Step::Pause, Step::Stop}, {}, CdMode::Stop},
        Script{"PausedThenPlayedAgain", {Step::PlayNotify, Step::Pause, Step::PlayNotify, Step::ToTheEnd},
               {CdNotify::Aborted, CdNotify::Successful}, CdMode::Stop},
        Script{"DiscTakenOutWhilePlayingFails", {Step::PlayNotify, Step::Eject, Step::ToTheEnd},
               {CdNotify::Failure}, CdMode::Open},
        Script{"DiscTakenOutWhileStopped", {Step::Eject}, {}, CdMode::Open}),
    [](const testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

TEST(CdAudioDevice, DiscComesBack) {
    REQUIRE_CDDA();
    Rig rig;
    DiscManager disc;
    disc.Eject(true);
    // The device learns of the change by itself, some time after the eject, so the mode is polled.
    // Once it is Open, the track count must be 0 and a play refused.
    ASSERT_TRUE(Eventually([&] { return rig.device->Mode() == CdMode::Open; }));
    EXPECT_FALSE(rig.device->MediaPresent());
    EXPECT_EQ(rig.device->NumberOfTracks(), 0);
    EXPECT_FALSE(rig.device->Play({1, 0, 0, 0}, true));
    disc.Eject(false);
    ASSERT_TRUE(Eventually([&] { return rig.device->Mode() == CdMode::Stop; }));
    // The tracks are there again on the same open device, so it reads the new disc's contents
    // without being reopened.
    EXPECT_EQ(rig.device->NumberOfTracks(), 3);
}

TEST(CdAudioDevice, ClosesWhilePlaying) {
    REQUIRE_CDDA();
    Rig rig;
    ASSERT_TRUE(rig.device->Play({1, 0, 0, 0}, true));
    ASSERT_TRUE(cdtest::DriveCapture([&] { return rig.device->Position().seconds >= 1; }));
    // Destroying the device in the middle of a play also takes its capture device away, and sends
    // nothing, not even Aborted, though this play asked for a notification.
    rig.device.reset();
    EXPECT_EQ(platform::current_capture_device(), nullptr);
    EXPECT_TRUE(rig.notes.Get().empty());
}
