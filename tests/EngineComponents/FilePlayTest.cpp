// The file play component against the recording file player.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ComponentTest.h"
#include "EngineError.h"
#include "Filereel.h"
#include "fpengn.h"

using testing_engine::commands;
using Calls = std::vector<std::string>;

namespace {

// Collects the codes of OnError in the order they are raised. m_play exists before SetUp() runs,
// so whatever its construction might record is wiped by the reset.
class FilePlay : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal outlives a single test; without this, a "ret.Open" set by one test would
        // decide the result of Open in the next.
        fake::reset();
        QObject::connect(&m_play, &TDvdFilePlay::OnError, [this](TDvdFilePlay*, std::int32_t c) { m_errors.push_back(c); });
    }
    TDvdFilePlay m_play;
    std::vector<std::int32_t> m_errors;
};

// A rate to send to a playing file and the state it must lead to.
struct RateCase {
    std::int32_t rate;
    TDvdFilePlay::State state;
};

}  // namespace

// Opening while a file is open first stops and destroys the old engine, then creates a new one, so
// two engines never overlap. Each comparison lists only the calls since the previous one.
TEST_F(FilePlay, OpenBindsAFreshEngineAndPlays) {
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kClosed);
    ASSERT_TRUE(m_play.Open("/media/movie.mpg"));
    EXPECT_EQ(commands(), (Calls{"DvdFP_Create()", "Open(/media/movie.mpg)", "Play()", "SetRate(1000)"}));
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPlaying);
    EXPECT_TRUE(m_play.LengthKnown());
    EXPECT_TRUE(m_errors.empty());
    ASSERT_TRUE(m_play.Open("/media/other.mpg"));
    EXPECT_EQ(commands(), (Calls{"Stop()", "DvdFP_Destroy()", "DvdFP_Create()", "Open(/media/other.mpg)", "Play()",
                                 "SetRate(1000)"}));
    m_play.Close();
    // Closing destroys the engine without a separate Stop(), unlike the reopening above.
    EXPECT_EQ(commands(), Calls{"DvdFP_Destroy()"});
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kClosed);
    EXPECT_STREQ(m_play.FileName(), "");
}

// kNoLength from Open is a result to remember, not a failure: Open still succeeds, playing starts
// and no error is raised. LastResult() keeps the code.
TEST_F(FilePlay, AFileWithoutKnownLengthOpensWithoutTrickPlay) {
    fake::set("ret.Open", filereel::kNoLength);
    ASSERT_TRUE(m_play.Open("/media/stream.m2v"));
    EXPECT_FALSE(m_play.LengthKnown());
    EXPECT_EQ(m_play.LastResult(), filereel::kNoLength);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPlaying);
    // Answers stay set until changed, so the result has to go back to 0 to show that the next Open
    // recomputes LengthKnown().
    fake::set("ret.Open", 0);
    ASSERT_TRUE(m_play.Open("/media/movie.mpg"));
    EXPECT_TRUE(m_play.LengthKnown());
}

// Opening can fail at two steps, in the engine's Open and earlier in DvdFP_Create. Both must
// return false and raise the engine's own code.
TEST_F(FilePlay, OpenFailuresGoToTheErrorEvent) {
    fake::set("ret.Open", filereel::kCannotOpen);
    EXPECT_FALSE(m_play.Open("/media/missing.mpg"));
    EXPECT_EQ(m_errors, std::vector<std::int32_t>{static_cast<std::int32_t>(filereel::kCannotOpen)});
    fake::set("ret.Open", 0);
    fake::set("ret.DvdFP_Create", filereel::kNoSplitterLibrary);
    EXPECT_FALSE(m_play.Open("/media/movie.mpg"));
    // The first failure's code is still in m_errors, so only the last entry belongs to this Open.
    EXPECT_EQ(m_errors.back(), static_cast<std::int32_t>(filereel::kNoSplitterLibrary));
}

TEST_F(FilePlay, OverLongNamesAreRefusedNeverCut) {
    // The slash plus kMaxFileName - 1 letters makes exactly kMaxFileName characters, the longest
    // name accepted. One more letter is refused.
    const std::string longest = "/" + std::string(TDvdFilePlay::kMaxFileName - 1, 'a');
    ASSERT_TRUE(m_play.Open(longest.c_str()));
    EXPECT_STREQ(m_play.FileName(), longest.c_str());
    // Drops the DvdFP_Create() of the first Open, which would otherwise make the check for its
    // absence below fail.
    fake::take();
    const std::string too_long = longest + "b";
    EXPECT_FALSE(m_play.Open(too_long.c_str()));
    EXPECT_EQ(m_errors, std::vector<std::int32_t>{static_cast<std::int32_t>(engine::kFileNameTooLong)});
    EXPECT_FALSE(testing_engine::contains(fake::take(), "DvdFP_Create()"));
    // The file opened before is gone as well: a refused name leaves the component closed rather
    // than playing the old file.
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kClosed);
}

TEST_F(FilePlay, RatesSetTheState) {
    // The rate 3000 is not one of the scan rates, so it counts as playing although it is faster
    // than normal.
    const RateCase cases[] = {
        {0, TDvdFilePlay::kStill}, {500, TDvdFilePlay::kSlow}, {2000, TDvdFilePlay::kForwardScan},
        {4000, TDvdFilePlay::kForwardScan}, {8000, TDvdFilePlay::kForwardScan}, {52000, TDvdFilePlay::kBackwardScan},
        {54000, TDvdFilePlay::kBackwardScan}, {58000, TDvdFilePlay::kBackwardScan}, {3000, TDvdFilePlay::kPlaying},
        {1000, TDvdFilePlay::kPlaying},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        // Reopening puts the component back to playing, so no case depends on the state the one
        // before it left.
        ASSERT_TRUE(m_play.Open("/media/movie.mpg"));
        fake::take();
        m_play.SetRate(c.rate);
        EXPECT_EQ(commands(), Calls{"SetRate(" + std::to_string(c.rate) + ")"});
        EXPECT_EQ(m_play.GetState(), c.state);
    }
    // The last case left the state at playing. A refused 2000 must not turn it into a forward
    // scan, and here kNoLength is raised as an error, whereas Open accepts it.
    fake::set("ret.SetRate", filereel::kNoLength);
    m_play.SetRate(2000);
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPlaying);
    EXPECT_EQ(m_errors.back(), static_cast<std::int32_t>(filereel::kNoLength));
}

// Resume acts only from pause, Pause only while not yet paused, and Play does nothing while
// already playing, so the first four calls send a single Pause().
TEST_F(FilePlay, PauseResumeAndPlayFollowTheState) {
    ASSERT_TRUE(m_play.Open("/media/movie.mpg"));
    fake::take();
    m_play.Resume();  // playing: nothing
    m_play.Play();    // playing: nothing
    m_play.Pause();
    m_play.Pause();   // paused: nothing
    EXPECT_EQ(commands(), Calls{"Pause()"});
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPaused);
    m_play.Resume();
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPlaying);
    m_play.SetRate(0);
    // Drops the calls of Resume and SetRate(0), so that only what Play sends is compared.
    fake::take();
    m_play.Play();  // from a still: scan off, then normal rate
    EXPECT_EQ(commands(), (Calls{"ScanOff()", "SetRate(1000)"}));
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kPlaying);
    m_play.Stop();
    EXPECT_EQ(m_play.GetState(), TDvdFilePlay::kStopped);
}

TEST_F(FilePlay, TimesAndWindowSettings) {
    platform::MessageQueue display;
    // Set while closed, the display window is remembered and passed on by the next Open, which
    // shows as "Control(0)".
    m_play.SetDisplayHwnd(&display);
    EXPECT_EQ(m_play.GetLength(), 0u);  // closed: no engine call
    EXPECT_TRUE(fake::take().empty());
    ASSERT_TRUE(m_play.Open("/media/movie.mpg"));
    EXPECT_TRUE(testing_engine::contains(fake::take(), "Control(0)"));
    // 1:2:5 is 3600 + 120 + 5 = 3725 seconds, the number used in both directions: read back from
    // the length here, and turned into "SetPosition(1:2:5)" below.
    fake::set("GetLength", engine::pack_time(1, 2, 5));
    fake::set("GetPosition", engine::pack_time(0, 0, 30));
    EXPECT_EQ(engine::DvdTimeToSeconds(m_play.GetLength()), 3725u);
    EXPECT_EQ(m_play.GetPosition(), engine::pack_time(0, 0, 30));
    fake::take();
    m_play.SetPosition(engine::SecondsToDvdTime(3725));
    m_play.SetScreenMode(1);
    m_play.SetAspectRatio(2);
    m_play.SetVideoParam(7);
    m_play.UpdateWindow();
    EXPECT_EQ(commands(), (Calls{"SetPosition(1:2:5)", "Control(4,1)", "Control(3,2)", "Control(5,7)", "Control(1)"}));
}
