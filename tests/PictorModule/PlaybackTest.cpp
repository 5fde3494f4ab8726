// The video module played by a test producer: frames flipped to the
// in-memory overlay are unpacked and compared with ffmpeg's decoding of the
// same stream; message 2028; stop, close, drain and large pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ModuleState.h"
#include "Pictor.h"
#include "ShownFrames.h"

using namespace pictor_module_test;
using pictor_test::Yuv;

namespace {

struct Stream {
    const char* file;
    int width, height;
};

class Playback : public ::testing::TestWithParam<Stream> {};

// True once the decode thread has taken up play (a drain asked of an idle
// decoder returns at once).
bool DecoderBusy(std::uint32_t timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (orvex::pictor::Vm().decoderIdle.load()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        platform::sleep_ms(2);
    }
    return true;
}

TEST_P(Playback, FlippedFramesMatchFfmpeg) {
    const Stream s = GetParam();
    const std::string path = pictor_test::FixturePath(s.file);
    std::vector<std::uint8_t> stream = pictor_test::ReadFile(path);
    if (stream.empty()) GTEST_SKIP() << "fixture missing: " << path;
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const std::vector<Yuv> ref = pictor_test::DecodeWithFfmpeg(path, s.width, s.height);
    ASSERT_FALSE(ref.empty());

    Producer p;
    VmInterface& r = p.Record();
    // Woven: each decoded frame reaches the surface unchanged.
    ASSERT_TRUE(StartPlaying(p, &p.Window(), 1, stream, true, 90000, kFrameByFrame));
    ASSERT_TRUE(p.StepUntilEnded(60000));
    p.WaitFed();

    // Message 2028 told the window the picture size.
    bool sawSize = false;
    for (const platform::Message& m : p.Window().drain())
        if (m.id == platform::kMessageFrameBuffersReady) {
            sawSize = true;
            EXPECT_EQ(m.lparam, ((s.width + 15) / 16 * 16) << 16 | ((s.height + 15) / 16 * 16));
        }
    EXPECT_TRUE(sawSize);

    const std::vector<Frame> frames = Pictures(p);
    ASSERT_EQ(frames.size(), ref.size());
    double worst = 99;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double psnr = FramePsnr(frames[i], ref[i]);
        worst = std::min(worst, psnr);
        EXPECT_GE(psnr, 45.0) << "frame " << i;
    }
    std::printf("%s: %zu frames flipped, lowest PSNR against ffmpeg %.2f dB\n", s.file, frames.size(), worst);
    std::int32_t seconds = -1, discontinuity = -1;
    EXPECT_EQ(r.GetTime(&seconds, &discontinuity), 0u);
    EXPECT_GE(seconds, 1);  // the clock started at the first time stamp (1 s)
    EXPECT_EQ(r.Stop(), 0u);
    EXPECT_EQ(r.Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, Playback,
                         ::testing::Values(Stream{"mpeg1_cif.m1v", 352, 288}, Stream{"mpeg2_prog.m2v", 720, 576},
                                           Stream{"mpeg2_ilace.m2v", 720, 576},
                                           Stream{"mpeg2enc_dualprime.m2v", 352, 288}),
                         [](const auto& info) {
                             const std::string n = info.param.file;
                             return n.substr(0, n.find('.')) + "_" + std::to_string(info.param.width);
                         });

TEST(PlaybackControl, StopAndCloseMidStreamDoNotHang) {
    std::vector<std::uint8_t> stream = Fixture("mpeg2_prog.m2v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    for (int round = 0; round < 3; ++round) {
        Producer p;
        VmInterface& r = p.Record();
        ASSERT_EQ(r.Open(nullptr), 0u);
        ASSERT_EQ(r.Open(nullptr), 0u);  // a second open changes nothing
        ASSERT_EQ(r.Play(), 0u);
        p.StartFeeding(stream, 90000, false);  // the input never ends
        p.WaitFrames(3 + round, 5000);
        if (round == 1) r.Pause();
        const auto t0 = std::chrono::steady_clock::now();
        if (round != 2) {
            EXPECT_EQ(r.Stop(), 0u);
        }
        EXPECT_EQ(r.Close(), 0u);  // closing alone stops everything
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    }
}

// A play undone by a stop before the idle decode thread looks: the stop
// waits for the thread to say it is idle again, so the thread must wake for
// the change even though the state is back where it was.
TEST(PlaybackControl, AStopRightAfterAPlayAnswersAtOnce) {
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    constexpr int kRounds = 20;
    // Far below the decode thread's re-check bound, which a stop that missed
    // its wake-up would wait for.
    constexpr auto kAnswer = std::chrono::milliseconds(150);
    int slow = 0;
    auto worst = std::chrono::steady_clock::duration::zero();
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(r.Play(), 0u);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(r.Stop(), 0u);
        const auto took = std::chrono::steady_clock::now() - t0;
        worst = std::max(worst, took);
        if (took >= kAnswer) ++slow;
    }
    EXPECT_EQ(slow, 0) << "of " << kRounds << " stops; the slowest took "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    EXPECT_EQ(r.Close(), 0u);
}

TEST(PlaybackControl, ScanSpeedShowsOnlyIntraPictures) {
    std::vector<std::uint8_t> stream = Fixture("mpeg2_prog.m2v");  // 15 pictures, GOPs of 12
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    const std::int32_t speed = 4000;
    r.SetProperty(VmProperty::Speed, &speed);
    r.Play();
    p.StartFeeding(stream, 90000, true);
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 20000));
    const std::size_t shown = Pictures(p).size();
    EXPECT_GE(shown, 1u);
    EXPECT_LE(shown, 2u);  // the two I pictures
    r.Stop();
}

TEST(PlaybackControl, StillShowsOneFramePerStep) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    const std::int32_t still = 0;
    r.SetProperty(VmProperty::Speed, &still);
    r.Play();
    p.StartFeeding(stream, 90000, false);
    // The run's first picture is drawn at once; the still then shows one
    // more frame.
    ASSERT_TRUE(p.WaitFrames(1, 10000));
    ASSERT_TRUE(p.SettleStep());
    const std::size_t first = Pictures(p).size();
    EXPECT_EQ(first, 2u);
    for (std::size_t step = 1; step <= 3; ++step) {
        r.SetProperty(VmProperty::Speed, &still);  // one more frame
        ASSERT_TRUE(p.SettleStep()) << step;
        EXPECT_EQ(Pictures(p).size(), first + step);
    }
    // Closing ends the render thread: a wrong extra frame would be in now.
    r.Stop();
    r.Close();
    EXPECT_EQ(Pictures(p).size(), first + 3);
}

TEST(PlaybackControl, DrainShowsEveryFrameThenHoldsEnds) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty() || !pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "fixture or ffmpeg missing";
    const std::size_t expected = pictor_test::DecodeWithFfmpeg(pictor_test::FixturePath("mpeg1_cif.m1v"), 352, 288).size();
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    const std::int32_t still = 0;  // frame by frame: nothing is dropped for lateness
    r.SetProperty(VmProperty::Speed, &still);
    r.Play();
    p.StartFeeding(stream, 90000, false);
    p.WaitFed();
    ASSERT_TRUE(DecoderBusy(5000));
    r.WaitDrain();  // a still: everything written so far is decoded and shown
    ASSERT_TRUE(p.StepUntil([] { return !orvex::pictor::Vm().stillHold.load(); }, 30000));
    ASSERT_TRUE(Producer::SettleFlips());
    EXPECT_EQ(Pictures(p).size(), expected);
    std::int32_t seconds = 0, discontinuity = 0;
    r.GetTime(&seconds, &discontinuity);
    EXPECT_EQ(discontinuity, 1);
    EXPECT_EQ(Producer::NotifyCount(vm_notify::StreamEnded), 0);  // the sequence stays for the next data
    r.Stop();
}

TEST(PlaybackControl, HighDefinitionPictureFitsItsMaps) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream made = MakeStream("pictor_module_1080.m2v", "1920x1080",
                                       "-frames:v 4 -pix_fmt yuv420p -g 4 -bf 1 -q:v 4", 1920, 1080);
    ASSERT_FALSE(made.stream.empty());
    const std::vector<Yuv>& ref = made.reference;
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, made.stream, true, 0, kFrameByFrame));
    ASSERT_TRUE(p.StepUntilEnded(60000));
    // Frame store, overlay and scale maps all made for 1920 x 1088.
    const std::vector<Frame> frames = Pictures(p);
    ASSERT_EQ(frames.size(), ref.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_GE(FramePsnr(frames[i], ref[i]), 40.0) << i;
    EXPECT_EQ(r.GetLastError(), 0u);
}

}  // namespace

namespace {

TEST(PlaybackRobustness, GarbageBeforeTheFirstSequenceIsSkipped) {
    const std::string path = pictor_test::FixturePath("mpeg1_cif.m1v");
    std::vector<std::uint8_t> clean = pictor_test::ReadFile(path);
    if (clean.empty() || !pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "fixture or ffmpeg missing";
    const std::vector<Yuv> ref = pictor_test::DecodeWithFfmpeg(path, 352, 288);
    // A piece cut from the middle of the stream (it starts inside a slice),
    // then the whole stream.
    std::vector<std::uint8_t> stream(clean.begin() + 2000, clean.begin() + 40000);
    stream.insert(stream.end(), clean.begin(), clean.end());
    Producer p;
    ASSERT_TRUE(StartPlaying(p, nullptr, 1, stream, true, 90000, kFrameByFrame));
    ASSERT_TRUE(p.StepUntilEnded(60000));
    const std::vector<Frame> frames = Pictures(p);
    ASSERT_GE(frames.size(), ref.size());
    // The whole stream follows the junk: its pictures come last.
    const std::size_t skip = frames.size() - ref.size();
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_GE(FramePsnr(frames[skip + i], ref[i]), 45.0) << i;
}

TEST(PlaybackRobustness, UnsupportedChromaFormatIsRefusedCleanly) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream made = MakeStream("pictor_module_422.m2v", "352x288", "-frames:v 3 -pix_fmt yuv422p", 352, 288);
    ASSERT_FALSE(made.stream.empty());
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, made.stream, true));
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::DecoderError, 10000));
    EXPECT_EQ(r.GetLastError(), pictor_result::NoMemory);
    EXPECT_EQ(Producer::NotifyCount(vm_notify::StreamEnded), 0);
    EXPECT_TRUE(Pictures(p).empty());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Stop(), 0u);
    EXPECT_EQ(r.Close(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace

namespace {

TEST(PlaybackRobustness, NewPictureSizeMidStreamGetsNewBuffers) {
    const std::string small = pictor_test::FixturePath("mpeg1_cif.m1v");
    const std::string large = pictor_test::FixturePath("mpeg2_prog.m2v");
    std::vector<std::uint8_t> first = pictor_test::ReadFile(small), second = pictor_test::ReadFile(large);
    if (first.empty() || second.empty() || !pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "fixtures or ffmpeg missing";
    const std::vector<Yuv> refSmall = pictor_test::DecodeWithFfmpeg(small, 352, 288);
    const std::vector<Yuv> refLarge = pictor_test::DecodeWithFfmpeg(large, 720, 576);
    // No sequence end between them: the larger sequence header arrives while
    // the smaller picture's buffers are in use.
    const std::uint8_t end[4] = {0, 0, 1, 0xB7};
    if (first.size() >= 4 && std::equal(end, end + 4, first.end() - 4)) first.resize(first.size() - 4);
    first.insert(first.end(), second.begin(), second.end());
    Producer p;
    ASSERT_TRUE(StartPlaying(p, &p.Window(), 1, first, true, 90000, kFrameByFrame));
    ASSERT_TRUE(p.StepUntilEnded(60000));
    const std::vector<Frame> frames = Pictures(p);
    ASSERT_EQ(frames.size(), refSmall.size() + refLarge.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool isSmall = i < refSmall.size();
        const Yuv& ref = isSmall ? refSmall[i] : refLarge[i - refSmall.size()];
        ASSERT_EQ(frames[i].width, isSmall ? 352u : 720u) << i;
        EXPECT_GE(FramePsnr(frames[i], ref), 45.0) << i;
    }
    int sizeMessages = 0;
    for (const platform::Message& m : p.Window().drain()) sizeMessages += m.id == platform::kMessageFrameBuffersReady;
    EXPECT_EQ(sizeMessages, 2);
}

// Runs VM_WaitDrain on a thread of its own, stepping frame by frame
// meanwhile when `step` is set; a wait still running after `timeoutMs` is
// ended by a stop. True when it returned by itself; `shown` is the count of
// pictures flipped when it returned.
bool WaitDrainWithin(Producer& p, std::uint32_t timeoutMs, std::size_t& shown, bool step = false) {
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        p.Record().WaitDrain();
        shown = Pictures(p).size();
        done.store(true);
    });
    if (step) {
        p.StepUntil([&] { return done.load(); }, timeoutMs);
    } else {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done.load() && std::chrono::steady_clock::now() < until) platform::sleep_ms(5);
    }
    const bool returned = done.load();
    if (!returned) p.Record().Stop();
    waiter.join();
    return returned;
}

// At end of input a drain is over once the last picture of the stream has
// been flipped, not once its bytes were read. Frame by frame, so that the
// decoder is still far from the end when the ring has been read.
TEST(PlaybackRobustness, WaitDrainAtEndOfInputReturnsOnceTheLastPictureIsShown) {
    const std::string path = pictor_test::FixturePath("mpeg1_cif.m1v");
    std::vector<std::uint8_t> stream = pictor_test::ReadFile(path);
    if (stream.empty() || !pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "fixture or ffmpeg missing";
    const std::size_t expected = pictor_test::DecodeWithFfmpeg(path, 352, 288).size();
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    const std::int32_t still = 0;
    r.SetProperty(VmProperty::Speed, &still);
    r.Play();
    p.StartFeeding(stream, 90000, true);
    p.WaitFed();
    std::size_t shown = 0;
    ASSERT_TRUE(WaitDrainWithin(p, 30000, shown, true));
    EXPECT_EQ(shown, expected) << "the drain returned before the last picture was shown";
    EXPECT_EQ(r.VideoReadIndex.load(), r.VideoWriteIndex.load());
    EXPECT_EQ(Producer::NotifyCount(vm_notify::StreamEnded), 1) << "the stream's end came after the drain";
    r.Stop();
}

// Without end of input (a seamless cell boundary) a drain holds the clock,
// shows everything written so far and returns once the awaited frame is on
// screen; the sequence stays for the data that follows.
TEST(PlaybackRobustness, WaitDrainWithoutEndOfInputReturnsOnceTheAwaitedFrameIsShown) {
    std::vector<std::uint8_t> stream = pictor_test::ReadFile(pictor_test::FixturePath("mpeg1_cif.m1v"));
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.Play();
    p.StartFeeding(stream, 90000, false);
    p.WaitFed();
    ASSERT_TRUE(DecoderBusy(5000));
    std::size_t shown = 0;
    ASSERT_TRUE(WaitDrainWithin(p, 20000, shown));
    EXPECT_FALSE(orvex::pictor::Vm().stillHold.load());
    EXPECT_GT(shown, 0u);
    std::int32_t seconds = 0, discontinuity = 0;
    r.GetTime(&seconds, &discontinuity);
    EXPECT_EQ(discontinuity, 1);
    r.Stop();
    // Closing ends the threads: a picture flipped after the drain returned
    // would be in now.
    r.Close();
    EXPECT_EQ(Pictures(p).size(), shown) << "pictures were flipped after the drain returned";
    EXPECT_EQ(Producer::NotifyCount(vm_notify::StreamEnded), 0);
}

// A drain asked before any picture came has nothing to wait for: its hold
// ends at once and the clock runs again.
TEST(PlaybackRobustness, WaitDrainBeforeAnyPictureEndsItsHold) {
    std::vector<std::uint8_t> junk(20000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_EQ(r.Open(nullptr), 0u);
    r.Play();
    p.StartFeeding(junk, 90000, false);
    p.WaitFed();
    ASSERT_TRUE(DecoderBusy(5000));
    std::size_t shown = 0;
    ASSERT_TRUE(WaitDrainWithin(p, 5000, shown));
    EXPECT_FALSE(orvex::pictor::Vm().stillHold.load());
    EXPECT_EQ(shown, 0u);
    r.Stop();
}

}  // namespace
