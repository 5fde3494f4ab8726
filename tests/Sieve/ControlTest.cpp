// The splitter's operations: pending errors, failed sinks, audio-only
// streams, subpicture routing, repeated initialisation and close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "Harness.h"
#include "Clock.h"
#include "Thread.h"
#include "Sieve.h"

using namespace sieve_test;

namespace {

TEST(Control, PendingErrorsComeVideoFirstAndAreClearedWhenRead) {
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    doubles.reset(0x1000006, 0, 0x10000000);
    Producer producer;
    auto data = read_file(path);
    EXPECT_TRUE(play_file(producer, data));  // the stream still ends
    std::int32_t error = 0;
    producer.record.GetParameter(sieve::param::PendingError, &error);
    EXPECT_EQ(static_cast<std::uint32_t>(error), 0x1000006u);
    producer.record.GetParameter(sieve::param::PendingError, &error);
    EXPECT_EQ(static_cast<std::uint32_t>(error), 0x10000000u);
    producer.record.GetParameter(sieve::param::PendingError, &error);
    EXPECT_EQ(error, 0);
    int engine_errors = 0;
    for (auto& m : producer.seen) engine_errors += m.id == platform::kMessageEngineError;
    EXPECT_EQ(engine_errors, 2);
}

TEST(Control, FailedAudioHostLeavesVideoPlaying) {
    auto path = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    doubles.reset(0, 0, 0x10000000);
    {
        Producer producer;
        EXPECT_TRUE(play_file(producer, read_file(path)));
        int engine_errors = 0;
        for (auto& m : producer.seen) engine_errors += m.id == platform::kMessageEngineError;
        EXPECT_EQ(engine_errors, 1);
        EXPECT_EQ(producer.record.WaitEnd(), 1);  // the failed audio sink counts as drained
    }
    EXPECT_FALSE(doubles.video().empty());
    EXPECT_TRUE(doubles.audio().empty());
}

// A window named after the start (a Video CD navigator names its window
// once its first item already plays) reaches the video decoder opened
// before; a null one is no window and is not passed on.
TEST(Control, AWindowNamedAfterTheStartReachesTheOpenVideoDecoder) {
    auto path = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    Producer producer;
    ASSERT_TRUE(play_file(producer, read_file(path)));
    const std::string notify_window = "SetProperty" + std::to_string(VmProperty::NotifyWindow) + ",";
    const std::string before = doubles.video_calls();
    EXPECT_EQ(before.find(notify_window), std::string::npos) << "the window of the start went with the decoder's open";
    producer.record.SetParameter(sp::param::NotifyWindow, nullptr);
    EXPECT_EQ(doubles.video_calls(), before);
    platform::MessageQueue named;
    producer.record.SetParameter(sp::param::NotifyWindow, static_cast<platform::MessageTarget*>(&named));
    EXPECT_EQ(doubles.video_calls(), before + notify_window);
}

// A caption reader may start as soon as a title is chosen: before the video
// decoder is loaded its start succeeds and finds no text yet, and it is
// made on the decoder once the video sink opens. A reader that stopped
// meanwhile is not started.
TEST(Control, CaptionReaderStartedBeforeTheVideoSinkIsStartedWithIt) {
    auto path = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    for (bool stop_first : {false, true}) {
        SCOPED_TRACE(stop_first ? "stopped before the video" : "reading");
        Doubles doubles;
        Producer producer;
        ASSERT_EQ(producer.record.CaptionStart(0), 0u);
        char text[1024] = "x";
        std::int32_t time = -1;
        EXPECT_EQ(producer.record.CaptionGetText(text, &time), 0xC0008u);  // no text yet
        EXPECT_EQ(text[0], 0);
        if (stop_first) {
            EXPECT_EQ(producer.record.CaptionStop(0), 0u);
        }
        EXPECT_TRUE(play_file(producer, read_file(path)));
        const std::string calls = doubles.video_calls();
        EXPECT_EQ(calls.find("CaptionStart") != std::string::npos, !stop_first) << calls;
    }
}

TEST(Control, AudioOnlyStreamNeverLoadsTheVideoDecoder) {
    auto path = fixture("streams/es_audio.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    auto data = read_file(path);
    {
        Producer producer;
        EXPECT_TRUE(play_file(producer, data));
    }
    EXPECT_EQ(doubles.video_calls(), "");
    EXPECT_TRUE(doubles.audio() == data);
    EXPECT_NE(doubles.audio_calls().find("SetParam3=2"), std::string::npos);
}

TEST(Control, SubpicturePacketsReachTheRingWholeOnceVideoRuns) {
    auto path = fixture("dvd/folder/VIDEO_TS/VTS_01_1.VOB");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    {
        Producer producer;
        std::int32_t select[3] = {0, 1, 0};
        producer.record.SetParameter(sieve::param::SubpicSelect, select);
        std::int32_t pick[3] = {0, 0, 0};
        producer.record.SetParameter(sieve::param::SubpicSelectEx, pick);
        EXPECT_TRUE(play_file(producer, read_file(path)));
    }
    auto sub = doubles.subpicture();
    ASSERT_GE(sub.size(), 6u);
    std::size_t at = 0;
    while (at + 6 <= sub.size()) {
        ASSERT_TRUE(sub[at] == 0 && sub[at + 1] == 0 && sub[at + 2] == 1 && sub[at + 3] == 0xBD) << at;
        at += 6 + (sub[at + 4] << 8 | sub[at + 5]);
    }
    EXPECT_EQ(at, sub.size());
    EXPECT_NE(doubles.video_calls().find("SubpicOpen"), std::string::npos);
}

// A stop drops the input of a splitter that ran, and of one that was only
// started (its play overtaken before anyone ran it): the next stream is
// parsed from its own first byte.
class StopMidStream : public ::testing::TestWithParam<bool> {};

TEST_P(StopMidStream, ThenAnotherStreamPlaysWhole) {
    const bool run_first = GetParam();
    auto first = fixture("streams/ps_mpeg2_ac3.mpg");
    auto second = fixture("streams/ps_mpeg2_mp2.mpg");
    if (first.empty() || second.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    {
        Producer producer;
        auto data = read_file(first);
        producer.write(data, 0, 512 * 1024);
        ASSERT_EQ(producer.record.Start(&producer.window), 0u);
        if (run_first) {
            producer.record.Run();
            producer.record.DataWritten();
            ASSERT_TRUE(wait_until([&] { return !doubles.video().empty(); }, 20000));
        }
        producer.record.Stop();  // the sinks' waits end; the ring and the stream are reset
        EXPECT_EQ(producer.record.ReadIndex.load(), 0u);
        EXPECT_EQ(producer.record.WriteIndex.load(), 0u);
        doubles.reset();
        ASSERT_TRUE(play_file(producer, read_file(second)));
        EXPECT_EQ(producer.record.WaitEnd(), 1);
    }
    EXPECT_TRUE(doubles.video() == run_bytes("ffmpeg -v error -i '" + second.string() + "' -map 0:v -c copy -f mpeg2video -"));
    if (run_first) {
        EXPECT_NE(doubles.audio_calls().find("Reset"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Control, StopMidStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AfterRun" : "StartedOnly"; });

TEST(Control, RepeatedInitialiseAndCloseAreHarmless) {
    Doubles doubles;
    SpInterface first, second;
    ASSERT_EQ(SP_Initialize(&first), 0u);
    ASSERT_EQ(SP_Initialize(&second), 0u);
    EXPECT_EQ(first.RingBase, nullptr);  // the first splitter was closed
    ASSERT_NE(second.RingBase, nullptr);
    second.Close();
    second.Close();
    EXPECT_EQ(second.Start(nullptr), sieve::kNotInitialised);
}

TEST(Control, LibraryExportsItsInitialiser) {
    auto library = platform::Library::load("Sieve");
    ASSERT_TRUE(library) << platform::last_library_error();
    EXPECT_NE(library->symbol("SP_Initialize"), nullptr);
}

TEST(Control, UnknownStreamIsRefused) {
    Doubles doubles;
    Producer producer;
    std::vector<std::uint8_t> junk(4096, 0x33);
    producer.write(junk, 0);
    EXPECT_EQ(producer.record.Start(&producer.window), sieve::kUnknownStream);
}


// A stop on one thread flushes the splitter (ending its parsing thread)
// while the producer's thread runs it (restarting an ended thread): the
// thread must never be joined twice nor dropped while another joins it.
TEST(Control, RunAndFlushOnTwoThreadsKeepOneParsingThread) {
    Doubles doubles;
    Producer producer;
    ASSERT_EQ(producer.init_result, 0);
    constexpr int kRounds = 300;
    std::atomic<int> done{0};
    platform::Thread runner("runner", [&](std::stop_token) {
        for (int i = 0; i < kRounds; ++i) producer.record.Run();
        ++done;
    });
    platform::Thread stopper("stopper", [&](std::stop_token) {
        for (int i = 0; i < kRounds; ++i) producer.record.Flush(1);
        ++done;
    });
    if (!wait_until([&] { return done.load() == 2; }, 60000)) {
        ADD_FAILURE() << "Run and Flush still running after 60 s: a parsing thread was joined twice";
        std::_Exit(1);  // the stuck join cannot be undone
    }
    runner.join();
    stopper.join();
    // The splitter still parses: a whole stream plays to its end.
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) return;
    producer.record.Stop();
    EXPECT_TRUE(play_file(producer, read_file(path)));
}

// SP_Flush on one thread resets the stream selection (SP_Reset) while
// another, the navigator's worker, selects streams: both take the parse
// lock, so neither write is torn (ThreadSanitizer watches), and the
// selection made after the last flush is the one the next stream plays.
TEST(Control, StreamSelectionBesideFlushesOnAnotherThread) {
    auto path = fixture("dvd/folder/VIDEO_TS/VTS_01_1.VOB");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    Producer producer;
    SpInterface& r = producer.record;
    constexpr int kRounds = 200;
    std::atomic<int> done{0};
    {
        platform::Thread flusher("flusher", [&](std::stop_token) {
            for (int i = 0; i < kRounds; ++i) r.Flush(1);
            ++done;
        });
        platform::Thread selector("selector", [&](std::stop_token) {
            for (std::int32_t i = 0; i < kRounds; ++i) {
                const std::int32_t subpic[3] = {0, 1, i % 4};
                r.SetParameter(sieve::param::SubpicSelect, subpic);
                const std::int32_t audio[3] = {0, 0, i % 2};
                r.SetParameter(sieve::param::AudioSelect, audio);
                const std::int32_t caption[2] = {0, 255};
                r.SetParameter(sieve::param::CaptionStream, caption);
                const std::int32_t ex[3] = {0, i % 4, 0};
                r.SetParameter(sieve::param::SubpicSelectEx, ex);
                const std::int32_t video = i % 3;
                r.SetParameter(sieve::param::VideoStream, &video);
            }
            ++done;
        });
        ASSERT_TRUE(wait_until([&] { return done.load() == 2; }, 60000));
    }
    const std::int32_t subpic[3] = {0, 1, 0};
    r.SetParameter(sieve::param::SubpicSelect, subpic);
    const std::int32_t ex[3] = {0, 0, 0};
    r.SetParameter(sieve::param::SubpicSelectEx, ex);
    ASSERT_TRUE(play_file(producer, read_file(path)));
    EXPECT_FALSE(doubles.subpicture().empty());
    EXPECT_FALSE(doubles.video().empty());
}

}  // namespace
