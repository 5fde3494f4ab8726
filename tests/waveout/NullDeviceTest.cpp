#include <gtest/gtest.h>

#include <deque>

#include "WaveTestSupport.h"

// The null device plays in real time on the monotonic clock. Bounds come from
// timestamps taken around each reading, so a slow machine widens nothing but
// the time the test takes.
namespace {

using namespace wavetest;
using platform::WaveResult;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kRate = 48000;

std::uint64_t frames_in(Clock::duration d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * kRate /
           1'000'000;
}

struct NullFixture : ::testing::Test {
    // Declared first, so they outlive the device that hands them back.
    Recorder recorder;
    std::deque<Buffers> buffer_sets;
    std::unique_ptr<platform::WaveDevice> device;

    Buffers& make_buffers(std::size_t count, std::size_t frames) {
        return buffer_sets.emplace_back(count, frames, kStereo16);
    }
    void SetUp() override {
        platform::WaveOpen opened = platform::open_wave_device("null", kStereo16, recorder.callback());
        ASSERT_EQ(opened.result, WaveResult::Ok) << opened.note;
        ASSERT_EQ(opened.device->backend(), "null");
        device = std::move(opened.device);
    }
};

TEST_F(NullFixture, PlaysInRealTime) {
    Buffers& buffers = make_buffers(10, 960);  // 10 x 20 ms
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device->position(), 0u) << "opened paused";

    const auto before_start = Clock::now();
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto before_read = Clock::now();
    const std::uint64_t position = device->position();
    const auto after_read = Clock::now();
    EXPECT_GE(position + 1, frames_in(before_read - started));
    EXPECT_LE(position, frames_in(after_read - before_start) + 1);

    ASSERT_TRUE(recorder.wait_for(10));
    const auto finished = Clock::now();
    EXPECT_EQ(recorder.seen(), played(0, 10));
    EXPECT_GE(finished - before_start, std::chrono::milliseconds(199)) << "200 ms of sound took less";
    EXPECT_EQ(device->position(), 9600u);
}

TEST_F(NullFixture, PauseStopsThePositionAndRestartResumes) {
    Buffers& buffers = make_buffers(1, 48000);  // 1 s
    ASSERT_EQ(device->write(buffers.headers[0]), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(device->pause(), WaveResult::Ok);
    const std::uint64_t held = device->position();
    EXPECT_GT(held, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(device->position(), held);

    const auto before_restart = Clock::now();
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    const auto restarted = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto before_read = Clock::now();
    const std::uint64_t now = device->position();
    const auto after_read = Clock::now();
    // Counts on from where it was held, not from where the clock would be.
    EXPECT_GE(now + 1, held + frames_in(before_read - restarted));
    EXPECT_LE(now, held + frames_in(after_read - before_restart) + 1);
    EXPECT_TRUE(recorder.seen().empty());
}

TEST_F(NullFixture, PositionIsMonotonicWhilePlaying) {
    Buffers& buffers = make_buffers(4, 480);  // 4 x 10 ms
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    std::uint64_t last = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (last < 1920 && Clock::now() < deadline) {
        const std::uint64_t now = device->position();
        ASSERT_GE(now, last);
        ASSERT_LE(now, 1920u);
        last = now;
    }
    EXPECT_EQ(last, 1920u);
}

TEST_F(NullFixture, StopsWhenDrainedAndGoesOnWithoutAJump) {
    Buffers& buffers = make_buffers(2, 480);  // 10 ms each
    ASSERT_EQ(device->write(buffers.headers[0]), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    ASSERT_TRUE(recorder.wait_for(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device->position(), 480u) << "nothing more to play";

    const auto before_write = Clock::now();
    ASSERT_EQ(device->write(buffers.headers[1]), WaveResult::Ok);
    const std::uint64_t right_after = device->position();
    const auto after_read = Clock::now();
    EXPECT_LE(right_after, 480 + frames_in(after_read - before_write) + 1);
    ASSERT_TRUE(recorder.wait_for(2));
    EXPECT_EQ(device->position(), 960u);
}

TEST_F(NullFixture, ResetReturnsQueuedBuffersAtOnce) {
    Buffers& buffers = make_buffers(5, 48000);  // 5 s that never get played
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto before = Clock::now();
    ASSERT_EQ(device->reset(), WaveResult::Ok);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i], (Completion{i, platform::WaveDone::Returned, {}}));
    EXPECT_EQ(device->position(), 0u);
}

// Streamed as the audio host streams: each time a buffer comes back,
// another thread writes the next, two staying queued. The callback thread
// sleeps until the oldest buffer has played; a write behind it does not
// wake it.
TEST_F(NullFixture, TheCallbackThreadWakesOncePerBufferPlayed) {
    constexpr std::size_t kCount = 12;
    Buffers& buffers = make_buffers(kCount, 960);  // 20 ms each
    ASSERT_EQ(device->write(buffers.headers[0]), WaveResult::Ok);
    ASSERT_EQ(device->write(buffers.headers[1]), WaveResult::Ok);
    const std::uint64_t before = wakeups_of("wave-callback");
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    for (std::size_t next = 2; next < kCount; ++next) {
        ASSERT_TRUE(recorder.wait_for(next - 1));
        ASSERT_EQ(device->write(buffers.headers[next]), WaveResult::Ok);
    }
    ASSERT_TRUE(recorder.wait_for(kCount));
    EXPECT_EQ(recorder.seen(), played(0, kCount));
    // One per buffer, one for the restart, and a spare.
    EXPECT_LE(wakeups_of("wave-callback") - before, kCount + 2);
}

}  // namespace
