// Media files through the graph with silent sinks: each plays to its end,
// whose event stops the player; duration and position at the end against
// ffprobe; pictures reach the overlay frame sink; volume, pause and scan
// through the player.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "Overlay.h"
#include "PlayerHarness.h"

namespace {

using graphrun_test::fixtures;
using graphrun_test::PlayerHarness;

struct Probe {
    double start = 0;
    double duration = 0;
};

// fixtures/files/ffprobe.txt: "name format,start,duration" per line.
std::map<std::string, Probe> ffprobe_table() {
    std::map<std::string, Probe> table;
    std::ifstream in(fixtures() / "files" / "ffprobe.txt");
    std::string name, fields;
    while (in >> name >> fields) {
        std::stringstream row(fields);
        std::string format, start, duration;
        std::getline(row, format, ',');
        std::getline(row, start, ',');
        std::getline(row, duration, ',');
        if (duration == "N/A") continue;
        table[name] = {start == "N/A" ? 0.0 : std::stod(start), std::stod(duration)};
    }
    return table;
}

class FilePlay : public ::testing::Test {
protected:
    void SetUp() override {
        table = ffprobe_table();
        if (table.empty()) GTEST_SKIP() << "file fixtures missing: run tools/make-fixtures.sh";
        ASSERT_TRUE(player.loaded());
    }
    std::string path(const std::string& name) { return (fixtures() / "files" / name).string(); }

    std::map<std::string, Probe> table;
    PlayerHarness player;
};

struct FrameCount {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint32_t> width{0};
    std::atomic<std::uint32_t> height{0};
};

TEST_F(FilePlay, EachKindPlaysToItsEndAndStops) {
    // Program stream, transport stream, MPEG-1 system stream, MP3 (CBR,
    // VBR, with ID3 tags).
    struct Case {
        const char* name;
        bool video;
    };
    const Case cases[] = {
        {"ps_mpeg2_mp2.mpg", true}, {"ts_wrap_ac3.ts", true}, {"ss_mpeg1_mp2.mpg", true},
        {"l3_44k_cbr_id3.mp3", false}, {"l3_22k_vbr.mp3", false},
    };
    auto counter = std::make_shared<FrameCount>();
    platform::SetOverlayFrameSink([counter](const platform::OverlayFrame& frame) {
        counter->frames++;
        counter->width = frame.width;
        counter->height = frame.height;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(table.count(c.name));
        const Probe probe = table[c.name];
        counter->frames = 0;
        ASSERT_EQ(player->SetFileName(path(c.name).c_str()), 1);
        EXPECT_EQ(player->IsFileMode(), 1);
        ASSERT_EQ(player->Play(), 1);
        EXPECT_EQ(player->GetState(), kGraphStateRunning);

        // At the end of the stream, before the player answers it, the graph
        // still stands at its end.
        double duration = -1, position = -1;
        bool measured = false;
        ASSERT_TRUE(player.wait([&] { return player->GetState() == kGraphStateStopped; },
                                [&] { measured = player->GetDurationAndPosition(&duration, &position) == 1; }));
        ASSERT_FALSE(player.events().empty());
        EXPECT_EQ(player.events().back(), kGraphEventComplete);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(duration, probe.duration, 0.1);
        // The position got to the end; the clock may have run on a little
        // past the last sample before the end was posted.
        EXPECT_GE(position, duration - 0.15);
        EXPECT_LE(position, duration + 1.0);
        // Stopped means released: nothing of the graph answers any more.
        EXPECT_EQ(player->GetDurationAndPosition(&duration, &position), 0);
        if (c.video) {
            EXPECT_GT(counter->frames.load(), 0u);
            EXPECT_GT(counter->width.load(), 0u);
            EXPECT_GT(counter->height.load(), 0u);
        } else {
            EXPECT_EQ(counter->frames.load(), 0u);
        }
    }
    platform::SetOverlayFrameSink({});
}

TEST_F(FilePlay, VolumePauseScanAndStop) {
    ASSERT_EQ(player->SetFileName(path("ps_mpeg2_mp2.mpg").c_str()), 1);
    std::int32_t volume = 1;
    EXPECT_EQ(player->GetVolume(&volume), 0);  // no graph yet
    EXPECT_EQ(player->Pause(), 0);             // not running
    ASSERT_EQ(player->Play(), 1);

    const std::pair<std::int32_t, std::int32_t> volumes[] = {
        {0, 0}, {-600, -600}, {-2000, -2000}, {-9000, -9000}, {-10000, -10000}, {-15000, -10000}, {300, 0}};
    for (const auto& [set, got] : volumes) {
        EXPECT_EQ(player->SetVolume(set), 1);
        EXPECT_EQ(player->GetVolume(&volume), 1);
        EXPECT_EQ(volume, got) << set;
    }

    EXPECT_EQ(player->Pause(), 1);
    EXPECT_EQ(player->GetState(), kGraphStatePaused);
    EXPECT_EQ(player->Play(), 1);
    EXPECT_EQ(player->GetState(), kGraphStateRunning);

    double speed = 0;
    EXPECT_EQ(player->ForwardScan(2.0), 1);
    EXPECT_EQ(player->GetState(), kGraphStateScanning);
    EXPECT_EQ(player->GetScanRate(&speed), 1);
    EXPECT_EQ(speed, 2.0);
    EXPECT_EQ(player->ForwardScan(0.0), 0);  // no such speed: nothing changes
    EXPECT_EQ(player->GetScanRate(&speed), 1);
    EXPECT_EQ(speed, 2.0);
    EXPECT_EQ(player->Play(), 1);  // back to normal speed
    EXPECT_EQ(player->GetState(), kGraphStateRunning);
    EXPECT_EQ(player->GetScanRate(&speed), 1);
    EXPECT_EQ(speed, 1.0);

    // A seek near the end still ends the stream there.
    EXPECT_EQ(player->SetCurrentPosition(3.0), 1);
    ASSERT_TRUE(player.wait_event(kGraphEventComplete));
    EXPECT_EQ(player->GetState(), kGraphStateStopped);

    // Stop, then Play builds a new graph.
    ASSERT_EQ(player->Play(), 1);
    EXPECT_EQ(player->Stop(), 1);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    EXPECT_EQ(player->Stop(), 0);  // nothing left to stop
}

TEST_F(FilePlay, AFastScanEndsTheStreamSooner) {
    // Asked for at once, the scan applies as soon as the graph has
    // prerolled; at four times the speed a 4 s file ends well within 3 s.
    const std::string name = "l3_22k_cbr.mp3";
    ASSERT_GT(table[name].duration, 4.0);
    ASSERT_EQ(player->SetFileName(path(name).c_str()), 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(player->Play(), 1);
    ASSERT_EQ(player->ForwardScan(4.0), 1);
    ASSERT_TRUE(player.wait_event(kGraphEventComplete));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
}

TEST_F(FilePlay, AFileThatCannotBeReadBuildsNoGraph) {
    ASSERT_EQ(player->SetFileName("/nonexistent/graphrun-missing.mpg"), 1);
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    // The DVD operations answer "unavailable" without a DVD graph.
    std::int32_t titles = 0, title = 0;
    EXPECT_EQ(player->GetVolumeInfo(&titles, &title), 0);
    EXPECT_EQ(player->SelectButton(kGraphButtonUp), 0);
    EXPECT_EQ(player->MenuCall(kGraphMenuRoot), 0);
}

TEST_F(FilePlay, DamagedDataEndsInAnErrorEventThatStops) {
    // Random bytes with an .mpg name: the graph finds no stream in them.
    const std::string junk = "/tmp/graphrun-junk-" + std::to_string(::getpid()) + ".mpg";
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 20000; ++i) out.put(static_cast<char>((i * 7919) >> 3));
    }
    ASSERT_EQ(player->SetFileName(junk.c_str()), 1);
    // The graph finds out while it starts (Play fails) or once it runs (an
    // error event, which stops the player).
    if (player->Play() == 1) {
        EXPECT_TRUE(player.wait([&] { return player->GetState() == kGraphStateStopped; }));
        ASSERT_FALSE(player.events().empty());
        EXPECT_EQ(player.events().back(), kGraphEventErrorAbort);
    }
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    double duration = 0, position = 0;
    EXPECT_EQ(player->GetDurationAndPosition(&duration, &position), 0);
    std::remove(junk.c_str());
}

}  // namespace
