#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeSplitter.h"
#include "Settings.h"
#include "WaveOutRenderer.h"

// The wave output of the host against the capture device, whose clock moves
// only when the test drives it.
namespace {

using namespace std::chrono_literals;

struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::uint32_t> clocks;
    std::vector<std::int32_t> events;
} g_reports;

// Inside the callbacks, a probe (when set) asks the output something on
// another thread: it must not find the output lock held.
struct Probe {
    std::mutex mutex;
    sonoratest::LockProbe* probe = nullptr;
    int run = 0;
    int blocked = 0;
} g_probe;

void run_probe() {
    std::lock_guard lock(g_probe.mutex);
    if (g_probe.probe == nullptr) return;
    ++g_probe.run;
    if (!g_probe.probe->returns_within(std::chrono::seconds(1))) ++g_probe.blocked;
}

void on_clock(std::uint32_t ms) {
    run_probe();
    std::lock_guard lock(g_reports.mutex);
    g_reports.clocks.push_back(ms);
    g_reports.cv.notify_all();
}
void on_event(std::int32_t code) {
    run_probe();
    std::lock_guard lock(g_reports.mutex);
    g_reports.events.push_back(code);
    g_reports.cv.notify_all();
}

// Waits until a clock report of `value` arrives; false after a time-out.
bool wait_clock(std::uint32_t value) {
    std::unique_lock lock(g_reports.mutex);
    return g_reports.cv.wait_for(lock, 5s, [&] {
        for (std::uint32_t c : g_reports.clocks)
            if (c == value) return true;
        return false;
    });
}

bool wait_event(std::int32_t code) {
    std::unique_lock lock(g_reports.mutex);
    return g_reports.cv.wait_for(lock, 5s, [&] {
        return std::find(g_reports.events.begin(), g_reports.events.end(), code) != g_reports.events.end();
    });
}

std::size_t clock_count() {
    std::lock_guard lock(g_reports.mutex);
    return g_reports.clocks.size();
}

constexpr std::size_t kFrames = 4608;          // frames per buffer at the defaults
constexpr std::size_t kBufferBytes = 18432;

std::vector<std::uint8_t> pcm_ramp(std::size_t frames, int seed = 0) {
    std::vector<std::uint8_t> b(frames * 4);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return b;
}

class Renderer : public testing::Test {
protected:
    void SetUp() override {
        platform::settings().set(platform::Setting::WaveDevice, "capture");
        {
            std::lock_guard lock(g_reports.mutex);
            g_reports.clocks.clear();
            g_reports.events.clear();
        }
        m_record.OnClock = &on_clock;
        m_record.OnEvent = &on_event;
        m_record.LastPtsMs = 1000;
        m_out = std::make_unique<sonora::WaveOutRenderer>(&m_record);
        ASSERT_EQ(m_out->open({}), sonora::OutputStatus::Ok);
        m_device = platform::current_capture_device();
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override { m_out.reset(); }

    // Plays up to `frames` and waits for their completions.
    std::uint64_t advance(std::uint64_t frames) {
        const std::uint64_t n = m_device->advance(frames);
        m_device->wait_callbacks();
        return n;
    }

    AudioInterface m_record;
    std::unique_ptr<sonora::WaveOutRenderer> m_out;
    platform::WaveCaptureDevice* m_device = nullptr;
};

TEST_F(Renderer, FormatGivesBufferSizeAndClockInterval) {
    ASSERT_EQ(m_out->start(), sonora::OutputStatus::Ok);
    const auto pcm = pcm_ramp(kFrames * 2);
    std::size_t taken = 0;
    EXPECT_EQ(m_out->write(pcm.data(), kBufferBytes - 4, &taken), sonora::OutputStatus::Ok);
    EXPECT_EQ(taken, kBufferBytes - 4);
    EXPECT_EQ(m_out->buffers_pending(), 0);  // the buffer is not full yet
    m_out->write(pcm.data() + taken, 4, &taken);
    EXPECT_EQ(m_out->buffers_pending(), 1);
}

TEST_F(Renderer, StartsOnlyWithTwoBuffersQueued) {
    m_out->start();
    const auto pcm = pcm_ramp(kFrames * 2);
    std::size_t taken = 0;
    m_out->write(pcm.data(), kBufferBytes, &taken);
    EXPECT_EQ(advance(kFrames), 0u);  // still paused
    m_out->write(pcm.data() + kBufferBytes, kBufferBytes, &taken);
    EXPECT_EQ(advance(2 * kFrames), 2 * kFrames);
    EXPECT_EQ(m_device->captured().size(), pcm.size());
    // Starting reported the base once.
    EXPECT_TRUE(wait_clock(1000));
}

TEST_F(Renderer, WriteBeforeStartTakesNothing) {
    const auto pcm = pcm_ramp(100);
    std::size_t taken = 99;
    EXPECT_EQ(m_out->write(pcm.data(), pcm.size(), &taken), sonora::OutputStatus::NoBuffer);
    EXPECT_EQ(taken, 0u);
}

TEST_F(Renderer, PartialWriteSaysHowMuchWentIn) {
    m_out->start();
    // 33 buffers into 32: the last waits for a free buffer and times out.
    const auto pcm = pcm_ramp(kFrames * 33);
    std::size_t taken = 0;
    EXPECT_EQ(m_out->write(pcm.data(), pcm.size(), &taken), sonora::OutputStatus::NoBuffer);
    EXPECT_EQ(taken, 32 * kBufferBytes);
    EXPECT_EQ(advance(kFrames), kFrames);
    std::size_t rest = 0;
    EXPECT_EQ(m_out->write(pcm.data() + taken, pcm.size() - taken, &rest), sonora::OutputStatus::Ok);
    EXPECT_EQ(taken + rest, pcm.size());
    platform::Event done(platform::EventReset::Auto);
    std::thread drive([&] {
        while (!done.is_set()) {
            m_device->advance(kFrames);
            std::this_thread::sleep_for(1ms);
        }
    });
    m_out->play_out(done);
    drive.join();
    EXPECT_EQ(m_device->captured().size(), pcm.size());
    EXPECT_TRUE(std::memcmp(m_device->captured().data(), pcm.data(), pcm.size()) == 0);
}

TEST_F(Renderer, PlayOutPlaysAShortStreamWhole) {
    m_out->start();
    const auto pcm = pcm_ramp(4800);  // 100 ms: less than two buffers
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);
    platform::Event done(platform::EventReset::Auto);
    std::thread drive([&] {
        while (!done.is_set()) {
            m_device->advance(480);
            std::this_thread::sleep_for(1ms);
        }
    });
    m_out->play_out(done);
    drive.join();
    const auto captured = m_device->captured();
    ASSERT_EQ(captured.size(), pcm.size());
    EXPECT_TRUE(std::memcmp(captured.data(), pcm.data(), pcm.size()) == 0);
}

// A device that plays slower than real time (one driven by the pictures
// of a slow build, or starved on a busy machine) still plays every queued
// sample before the play-out returns: only a device that hands nothing
// back ends it early.
TEST_F(Renderer, PlayOutWaitsForASlowDeviceToPlayEverything) {
    m_out->start();
    const auto pcm = pcm_ramp(3 * kFrames + 700);  // three full buffers and a tail
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);
    ASSERT_EQ(taken, pcm.size());
    platform::Event done(platform::EventReset::Auto);
    std::thread drive([&] {
        // A buffer's worth (96 ms) every 400 ms: a quarter of real time.
        while (!done.is_set()) {
            m_device->advance(kFrames / 8);
            std::this_thread::sleep_for(50ms);
        }
    });
    m_out->play_out(done);
    drive.join();
    const auto captured = m_device->captured();
    ASSERT_EQ(captured.size(), pcm.size());
    EXPECT_TRUE(std::memcmp(captured.data(), pcm.data(), pcm.size()) == 0);
}

TEST_F(Renderer, PlayOutWaitsThroughAPauseAndPlaysTheTailAfterIt) {
    m_out->start();
    const auto pcm = pcm_ramp(kFrames + 1000);  // one full buffer and a tail
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);
    platform::Event done(platform::EventReset::Auto);
    std::thread play_out([&] { m_out->play_out(done); });
    // The play-out sends the tail and starts the device; pause before any of it plays.
    while (m_out->buffers_pending() < 2) std::this_thread::sleep_for(1ms);
    m_out->pause();
    std::this_thread::sleep_for(600ms);  // longer than the play-out's own bound for two buffers
    EXPECT_FALSE(done.is_set());
    m_out->start();
    while (!done.is_set()) {
        m_device->advance(500);
        std::this_thread::sleep_for(1ms);
    }
    play_out.join();
    const auto captured = m_device->captured();
    ASSERT_EQ(captured.size(), pcm.size());
    EXPECT_TRUE(std::memcmp(captured.data(), pcm.data(), pcm.size()) == 0);
}

TEST_F(Renderer, ClockIsBasePlusPlayedTimePast90Seconds) {
    m_device->keep_captured(false);
    m_record.LastPtsMs = 7000;
    m_out->start();
    const auto pcm = pcm_ramp(kFrames);
    // 1000 buffers of 96 ms: 96 s, past the 2^32 / 1000 frames where 32-bit
    // millisecond arithmetic overflows at 48 kHz.
    std::size_t written = 0;
    std::size_t played_buffers = 0;
    for (int i = 0; i < 1000; ++i) {
        std::size_t taken = 0;
        ASSERT_EQ(m_out->write(pcm.data(), pcm.size(), &taken), sonora::OutputStatus::Ok);
        ++written;
        if (written < 2) continue;
        ASSERT_EQ(advance(kFrames), kFrames);
        ++played_buffers;
        if (played_buffers % 6 == 0) {
            ASSERT_TRUE(wait_clock(static_cast<std::uint32_t>(7000 + played_buffers * 96)))
                << "after " << played_buffers << " buffers";
        }
    }
    EXPECT_GT(played_buffers * 96, 90000u);
}

TEST_F(Renderer, PauseResumesWithoutBaseAndResetReportsItAgain) {
    m_out->start();
    const auto pcm = pcm_ramp(kFrames * 8);
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);
    ASSERT_TRUE(wait_clock(1000));
    EXPECT_EQ(advance(kFrames), kFrames);
    m_out->pause();
    EXPECT_EQ(advance(kFrames), 0u);
    const std::size_t before = clock_count();
    m_out->start();
    EXPECT_EQ(advance(kFrames), kFrames);
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard lock(g_reports.mutex);
        for (std::size_t i = before; i < g_reports.clocks.size(); ++i) {
            EXPECT_NE(g_reports.clocks[i], 1000u);
        }
    }
    m_out->reset();
    EXPECT_EQ(m_out->buffers_pending(), 0);
    m_record.LastPtsMs = 40000;
    m_out->start();
    m_out->write(pcm.data(), pcm.size(), &taken);
    EXPECT_TRUE(wait_clock(40000));
}

TEST_F(Renderer, ClockMarkSwitchesToTheNewBaseWhereTheOldDataEnds) {
    m_device->keep_captured(false);
    m_record.LastPtsMs = 2000;
    m_out->start();
    const auto pcm = pcm_ramp(kFrames * 3);
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);  // 3 buffers before the mark
    EXPECT_EQ(m_out->clock_mark_check(), sonora::OutputStatus::Ok);
    EXPECT_EQ(m_out->clock_mark_check(), sonora::OutputStatus::Ok);  // nothing written since
    m_record.LastPtsMs = 60000;  // the next segment's first time stamp
    m_out->write(pcm.data(), pcm.size(), &taken);
    EXPECT_EQ(m_out->clock_mark_check(), sonora::OutputStatus::Failed);  // the mark is not played yet
    m_out->write(pcm.data(), pcm.size(), &taken);
    EXPECT_EQ(advance(kFrames * 2), kFrames * 2);
    EXPECT_EQ(m_out->position_ms(), 192u);  // before the mark: the old base
    EXPECT_EQ(advance(kFrames * 4), kFrames * 4);
    // 6 buffers completed: 3 buffers past the mark on the new base.
    EXPECT_TRUE(wait_clock(60000 + 3 * 96));
}

TEST_F(Renderer, ReportsComeWithNoOutputLockHeld) {
    sonoratest::LockProbe probe([this] { m_out->position_ms(); });
    {
        std::lock_guard lock(g_probe.mutex);
        g_probe.probe = &probe;
        g_probe.run = g_probe.blocked = 0;
    }
    m_out->start();
    const auto pcm = pcm_ramp(kFrames * 8);
    std::size_t taken = 0;
    m_out->write(pcm.data(), pcm.size(), &taken);
    ASSERT_TRUE(wait_clock(1000));  // the base, at the start
    EXPECT_EQ(advance(kFrames * 8), kFrames * 8);
    EXPECT_TRUE(wait_clock(1000 + 8 * 96));  // all of it played
    EXPECT_TRUE(wait_event(2));  // everything played
    std::lock_guard lock(g_probe.mutex);
    g_probe.probe = nullptr;
    EXPECT_GE(g_probe.run, 3);
    EXPECT_EQ(g_probe.blocked, 0);
}

}  // namespace
