/*
 * Plays buffers through the capture device on a clock that moves only when a test calls advance(),
 * which returns how many frames it really played, so nothing here waits for real time. A typical
 * test opens the device, writes headers from a Buffers set, restarts it and advances, then
 * compares position(), captured() and the completions kept by the recorder. Completions arrive on
 * another thread, so wait_callbacks() comes before a look at them. Buffers and whatever the
 * callback touches must outlive the device, because closing it hands queued buffers back through
 * that callback.
 */
#include <gtest/gtest.h>

#include <deque>

#include <atomic>
#include <cstdint>

#include "WaveTestSupport.h"

// The capture device: the shared queue behaviour (order, reset, pause,
// position) on a clock the test drives, and the bytes it plays.
namespace {

using namespace wavetest;
using platform::WaveDone;
using platform::WaveResult;

struct CaptureFixture : ::testing::Test {
    // Declared first, so they outlive the device that hands them back.
    Recorder recorder;
    // A deque, since adding a set leaves references to earlier ones valid: make_buffers returns
    // such references, and the device may still hold headers from an earlier set.
    std::deque<Buffers> buffer_sets;
    std::unique_ptr<platform::WaveCaptureDevice> device;

    Buffers& make_buffers(std::size_t count, std::size_t frames, const platform::WaveFormat& format = kStereo16) {
        return buffer_sets.emplace_back(count, frames, format);
    }

    void open(const platform::WaveFormat& format = kStereo16) {
        platform::WaveOpen opened = platform::open_wave_device("capture", format, recorder.callback());
        ASSERT_EQ(opened.result, WaveResult::Ok) << opened.note;
        ASSERT_EQ(opened.device->backend(), "capture");
        // The cast is unchecked, so the backend name is tested before it. release() gives up the
        // pointer held in opened, which leaves the fixture as the only owner.
        device.reset(static_cast<platform::WaveCaptureDevice*>(opened.device.release()));
        ASSERT_EQ(platform::current_capture_device(), device.get());
    }
};

TEST_F(CaptureFixture, CompletesBuffersInOrderOnTheCallbackThread) {
    open();
    Buffers& buffers = make_buffers(4, 100);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);

    // Opened paused: driving the clock plays nothing until restart.
    EXPECT_EQ(device->advance(50), 0u);
    EXPECT_EQ(device->position(), 0u);
    ASSERT_EQ(device->restart(), WaveResult::Ok);

    // 250 of 400 frames: buffers 0 and 1 end at frames 100 and 200 and come back, while buffer 2
    // is half played and stays queued.
    EXPECT_EQ(device->advance(250), 250u);
    device->wait_callbacks();
    EXPECT_EQ(recorder.seen(), played(0, 2));
    EXPECT_EQ(device->position(), 250u);

    // 400 - 250 = 150 frames are left, so a larger request is cut short and the position stops at
    // 400.
    EXPECT_EQ(device->advance(1000), 150u) << "only what was written can play";
    device->wait_callbacks();
    const auto seen = recorder.seen();
    EXPECT_EQ(seen, played(0, 4));
    // The callback must not run on the thread that calls advance().
    for (const Completion& c : seen) EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_EQ(device->position(), 400u);
    EXPECT_EQ(device->captured(), buffers.concatenated(0, 4));
}

TEST_F(CaptureFixture, CapturesExactlyTheBytesWrittenInEveryFormat) {
    const platform::WaveFormat formats[] = {{48000, 2, 16}, {44100, 1, 8}, {48000, 6, 16}, {32000, 8, 16}};
    for (const auto& format : formats) {
        SCOPED_TRACE(testing::Message() << format.channels << " channels, " << format.bits_per_sample << " bits");
        // Close the last format's device before opening the next. Only one capture device can be
        // open at a time, and open() replaces the pointer only after its own open has succeeded.
        device.reset();
        open(format);
        Buffers& buffers = make_buffers(5, 97, format);  // 485 frames, played in uneven steps
        for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
        ASSERT_EQ(device->restart(), WaveResult::Ok);
        std::uint64_t total = 0;
        // The running total goes 1, 8, 104, 137, 337, 485, with buffers ending at 97, 194, 291,
        // 388 and 485. So steps end inside buffers, one step crosses two ends, and the last gets
        // only 148 of its 1000.
        for (std::uint64_t step : {1, 7, 96, 33, 200, 1000}) total += device->advance(step);
        EXPECT_EQ(total, 485u);
        EXPECT_EQ(device->captured(), buffers.concatenated(0, 5));
    }
}

TEST_F(CaptureFixture, ResetHandsBackEveryQueuedBufferAndRewindsPosition) {
    open();
    Buffers& buffers = make_buffers(4, 100);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    // Buffer 0 is finished and buffer 1 is halfway, so the reset below meets one completed, one
    // partly played and two untouched buffers. The partly played one counts as Returned, not
    // Played.
    ASSERT_EQ(device->advance(150), 150u);

    ASSERT_EQ(device->reset(), WaveResult::Ok);
    // Every callback has run by the time reset returns.
    const std::vector<Completion> expected = {
        {0, WaveDone::Played, {}}, {1, WaveDone::Returned, {}}, {2, WaveDone::Returned, {}}, {3, WaveDone::Returned, {}}};
    EXPECT_EQ(recorder.seen(), expected);
    EXPECT_EQ(device->position(), 0u);

    // Reset leaves the device paused and the buffers free to write again.
    ASSERT_EQ(device->write(buffers.headers[2]), WaveResult::Ok);
    EXPECT_EQ(device->advance(100), 0u);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    EXPECT_EQ(device->advance(100), 100u);
    device->wait_callbacks();
    EXPECT_EQ(recorder.seen().back(), (Completion{2, WaveDone::Played, {}}));
    // Counted from the reset: 100, not 150 + 100.
    EXPECT_EQ(device->position(), 100u);
    // Captured: 150 frames before the reset, then buffer 2 again.
    auto expected_bytes = buffers.concatenated(0, 1);
    // Buffer 1 had played 50 of its 100 frames, at 4 bytes each in 16-bit stereo. Reset rewinds
    // the position but keeps the bytes already captured.
    expected_bytes.insert(expected_bytes.end(), buffers.data[1].begin(), buffers.data[1].begin() + 50 * 4);
    const auto again = buffers.concatenated(2, 3);
    expected_bytes.insert(expected_bytes.end(), again.begin(), again.end());
    EXPECT_EQ(device->captured(), expected_bytes);
}

TEST_F(CaptureFixture, PauseHoldsThePositionAndRestartResumes) {
    open();
    Buffers& buffers = make_buffers(2, 100);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    EXPECT_EQ(device->advance(60), 60u);
    ASSERT_EQ(device->pause(), WaveResult::Ok);
    ASSERT_EQ(device->pause(), WaveResult::Ok) << "pause twice is harmless";
    EXPECT_EQ(device->advance(60), 0u);
    EXPECT_EQ(device->position(), 60u);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    // 60 + 60 = 120 passes the end of buffer 0 at frame 100, so exactly one buffer comes back and
    // buffer 1 still has 80 frames to go.
    EXPECT_EQ(device->advance(60), 60u);
    EXPECT_EQ(device->position(), 120u);
    device->wait_callbacks();
    EXPECT_EQ(recorder.seen(), played(0, 1));
}

TEST_F(CaptureFixture, PositionCountsPastThirtyTwoBits) {
    open({48000, 1, 8});
    // Keeping the bytes would need 260 x 16 MiB, a little over 4 GiB of memory.
    device->keep_captured(false);
    constexpr std::size_t kFrames = std::size_t{1} << 24;  // 16 MiB of 8-bit mono
    Buffers& buffers = make_buffers(1, kFrames, {48000, 1, 8});
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    std::uint64_t last = 0;
    for (int i = 0; i < 260; ++i) {  // 260 x 2^24 > 2^32
        ASSERT_EQ(device->write(buffers.headers[0]), WaveResult::Ok) << i;
        ASSERT_EQ(device->advance(kFrames), kFrames);
        // There is a single header, and it is refused as Invalid while queued, so it must be
        // handed back before the next round writes it.
        device->wait_callbacks();
        const std::uint64_t now = device->position();
        // 256 x 2^24 is exactly 2^32, so a 32-bit counter would drop to 0 in the 256th round and
        // fail here.
        ASSERT_EQ(now, last + kFrames);
        last = now;
    }
    EXPECT_GT(last, std::uint64_t{1} << 32);
    EXPECT_EQ(recorder.seen().size(), 260u);
}

TEST_F(CaptureFixture, CallbacksMayWriteTheirBufferAgain) {
    // The audio host's pattern: a fixed ring of buffers refilled and written
    // again from the completion callback, with the position polled meanwhile.
    platform::WaveFormat format = kStereo16;
    Buffers& buffers = make_buffers(3, 64, format);
    std::atomic<int> rewritten{0};
    // Declared after the counter that its callback captures by reference, so the device closes
    // before the counter goes away.
    platform::WaveOpen opened = platform::open_wave_device(
        "capture", format, [&](platform::WaveBuffer& buffer, WaveDone how) {
            // Three first writes and 30 rewrites make 33 plays of 64 frames, 2112 in all. A buffer
            // that comes back as Returned is not written again, so a reset or close cannot refill
            // the queue.
            if (how == WaveDone::Played && rewritten < 30) {
                ++rewritten;
                EXPECT_EQ(platform::current_capture_device()->write(buffer), WaveResult::Ok);
            }
        });
    ASSERT_EQ(opened.result, WaveResult::Ok);
    auto* capture = static_cast<platform::WaveCaptureDevice*>(opened.device.get());
    for (auto& h : buffers.headers) ASSERT_EQ(capture->write(h), WaveResult::Ok);
    ASSERT_EQ(capture->restart(), WaveResult::Ok);
    std::uint64_t total = 0;
    // The guard ends the loop if playback stalls; the position check below then fails instead of
    // the test hanging.
    for (int guard = 0; total < 33u * 64 && guard < 10000; ++guard) {
        const std::uint64_t got = capture->advance(50);
        total += got;
        // Zero frames means the clock has overtaken the callbacks and the queue is empty. Let them
        // write their buffers again before advancing further.
        if (got == 0) capture->wait_callbacks();
    }
    EXPECT_EQ(capture->position(), 33u * 64);
    std::vector<std::byte> expected;
    // Buffers are written again in the order they complete, so the 33 plays are 11 rounds of 0, 1,
    // 2.
    for (int round = 0; round < 11; ++round) {
        const auto all = buffers.concatenated(0, 3);
        expected.insert(expected.end(), all.begin(), all.end());
    }
    EXPECT_EQ(capture->captured(), expected);
}

TEST_F(CaptureFixture, ACallbackMayResetItsDevice) {
    Buffers& buffers = make_buffers(3, 10);
    std::vector<Completion> seen;  // touched only on the callback thread until the device closes
    platform::WaveOpen opened = platform::open_wave_device(
        "capture", kStereo16, [&](platform::WaveBuffer& buffer, WaveDone how) {
            // user carries the buffer's index as a number stored in the pointer.
            seen.push_back({reinterpret_cast<std::size_t>(buffer.user), how, {}});
            if (how == WaveDone::Played) {
                // Here reset() runs on the callback thread itself, so it cannot wait for the
                // running callback to end: that would deadlock. Buffers 1 and 2 then arrive as
                // Returned, and the test on how keeps them from causing another reset.
                EXPECT_EQ(platform::current_capture_device()->reset(), WaveResult::Ok);
            }
        });
    ASSERT_EQ(opened.result, WaveResult::Ok);
    auto* capture = static_cast<platform::WaveCaptureDevice*>(opened.device.get());
    for (auto& h : buffers.headers) ASSERT_EQ(capture->write(h), WaveResult::Ok);
    ASSERT_EQ(capture->restart(), WaveResult::Ok);
    ASSERT_EQ(capture->advance(10), 10u);
    capture->wait_callbacks();
    EXPECT_EQ(capture->position(), 0u);
    // Close first: after that no callback can touch seen, and it can be read here without a lock.
    opened.device.reset();
    const std::vector<Completion> expected = {
        {0, WaveDone::Played, {}}, {1, WaveDone::Returned, {}}, {2, WaveDone::Returned, {}}};
    EXPECT_EQ(seen, expected);
}

TEST_F(CaptureFixture, ClosingHandsBackWhatIsQueued) {
    open();
    Buffers& buffers = make_buffers(3, 10);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    // The device was never restarted, so nothing has played and all three buffers are Returned.
    // Their callbacks have run by the time the close is done, so no wait is needed.
    device.reset();
    EXPECT_EQ(recorder.seen().size(), 3u);
    for (const Completion& c : recorder.seen()) EXPECT_EQ(c.how, WaveDone::Returned);
    EXPECT_EQ(platform::current_capture_device(), nullptr);
}

TEST_F(CaptureFixture, RejectsBadBuffers) {
    open();
    Buffers& buffers = make_buffers(1, 10);
    // Copies of the header, so the original stays untouched and can be written below.
    platform::WaveBuffer odd = buffers.headers[0];
    odd.bytes = 39;  // not a whole number of 4-byte frames
    EXPECT_EQ(device->write(odd), WaveResult::Invalid);
    platform::WaveBuffer empty = buffers.headers[0];
    empty.bytes = 0;
    EXPECT_EQ(device->write(empty), WaveResult::Invalid);
    // 40 bytes is a good length, 10 frames of 4, so the null data pointer is the only thing wrong.
    platform::WaveBuffer null_data{nullptr, 40, nullptr};
    EXPECT_EQ(device->write(null_data), WaveResult::Invalid);

    ASSERT_EQ(device->write(buffers.headers[0]), WaveResult::Ok);
    // Still paused, so the first write cannot have completed and the same header is certainly in
    // the queue.
    EXPECT_EQ(device->write(buffers.headers[0]), WaveResult::Invalid) << "already queued";
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    device->advance(10);
    device->wait_callbacks();
    EXPECT_EQ(device->write(buffers.headers[0]), WaveResult::Ok) << "free again once handed back";
}

}  // namespace
