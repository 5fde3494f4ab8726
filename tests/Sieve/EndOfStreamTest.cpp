// The end of a producer's data as the presentation engine ends a title or
// a cell. With end of input: SP_WaitEnd returns once the end-of-stream
// procedure has played the decoders out and posted 2024, so the stop that
// follows at once loses neither the message nor a byte. Without it (a
// seamless cell boundary): SP_WaitEnd returns once the video decoder has
// shown its last picture and the audio host has played its last sample.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Clock.h"
#include "Harness.h"
#include "Sieve.h"
#include "Thread.h"

using namespace sieve_test;

namespace {

struct EndCase {
    const char* name;
    const char* file;
    const char* video_format;  // ffmpeg muxer of the video elementary stream
};

const EndCase kEndCases[] = {
    {"ProgramStreamWithAc3", "streams/ps_mpeg2_ac3.mpg", "mpeg2video"},
    {"ProgramStreamWithMpegAudio", "streams/ps_mpeg2_mp2.mpg", "mpeg2video"},
    {"VideoElementaryStream", "streams/es_mpeg2.m2v", "mpeg2video"},
};

// Starts, runs and writes all of data with a notice after each piece; false
// when the splitter did not take it in time.
bool write_all(Producer& producer, const std::vector<std::uint8_t>& data) {
    SpInterface& r = producer.record;
    std::size_t at = producer.write(data, 0, 256 * 1024);
    orvex::ResultCode started = r.Start(&producer.window);
    if (started != 0 && started != sieve::kEndOfData) return false;
    r.Run();
    std::uint64_t deadline = platform::tick_ms64() + 30000;
    while (at < data.size() && platform::tick_ms64() < deadline) {
        std::size_t next = producer.write(data, at, at + 64 * 1024);
        if (next != at) r.DataWritten();
        else platform::sleep_ms(2);
        at = next;
    }
    return at == data.size();
}

int end_messages(Producer& producer) {
    int ends = 0;
    while (auto m = producer.window.try_take())
        if (m->id == platform::kMessageEndOfStream) ++ends;
    return ends;
}

bool wait_until(const std::function<bool()>& done, std::uint32_t ms) {
    const std::uint64_t deadline = platform::tick_ms64() + ms;
    while (!done()) {
        if (platform::tick_ms64() >= deadline) return false;
        platform::sleep_ms(2);
    }
    return true;
}

class EndOfTitle : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfTitle, WaitEndThenStopLeavesMessage2024AndEveryVideoByte) {
    const EndCase& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f " + c.video_format + " -");
    ASSERT_FALSE(expected.empty());
    Doubles doubles;
    // A few rounds: the stop follows SP_WaitEnd at once, as close to the
    // end-of-stream procedure's last steps as a producer can come.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        doubles.reset();
        Producer producer;
        ASSERT_TRUE(write_all(producer, data));
        producer.record.EndOfInput = 1;  // no SP_DataWritten after it
        EXPECT_EQ(producer.record.WaitEnd(), 1);
        producer.record.Stop();
        EXPECT_EQ(end_messages(producer), 1);
        EXPECT_TRUE(doubles.video() == expected) << doubles.video().size() << " of " << expected.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndOfTitle, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A producer that sets end of input before it runs the splitter: the whole
// stream is in the ring at the start, and SP_WaitEnd alone brings the end.
TEST(EndOfTitleShort, WholeStreamWrittenBeforeRunStillEndsWith2024) {
    auto path = fixture("streams/es_mpeg1.m1v");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    ASSERT_LT(data.size(), 1000u * 1024u);
    Doubles doubles;
    Producer producer;
    ASSERT_EQ(producer.write(data, 0), data.size());
    producer.record.EndOfInput = 1;
    orvex::ResultCode started = producer.record.Start(&producer.window);
    ASSERT_TRUE(started == 0 || started == sieve::kEndOfData) << std::hex << started;
    producer.record.Run();
    EXPECT_EQ(producer.record.WaitEnd(), 1);
    producer.record.Stop();
    EXPECT_EQ(end_messages(producer), 1);
    EXPECT_EQ(doubles.video(), data);
}

// SP_WaitEnd on a thread of its own, as the engine's start calls it while
// the user may stop from another.
class Waiter {
public:
    explicit Waiter(SpInterface& record) : m_thread([this, &record] { m_result = record.WaitEnd(); }) {}
    ~Waiter() { m_thread.join(); }
    bool returned() const { return m_result.load() != -1; }
    int result() const { return m_result.load(); }

private:
    std::atomic<int> m_result{-1};
    std::thread m_thread;
};

class CellBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        path = fixture("streams/ps_mpeg2_ac3.mpg");
        if (path.empty()) GTEST_SKIP() << "fixtures missing";
        data = read_file(path);
        expected_video = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -");
        ASSERT_FALSE(expected_video.empty());
        ASSERT_TRUE(write_all(producer, data));
    }
    // Every video byte has been taken by the decoder: what the old test of
    // "played out" looked at.
    bool video_taken() { return wait_until([&] { return doubles.video().size() == expected_video.size(); }, 20000); }

    Doubles doubles;
    Producer producer;
    std::filesystem::path path;
    std::vector<std::uint8_t> data, expected_video;
};

TEST_F(CellBoundary, WaitEndLastsUntilTheLastPictureIsShownAndTheLastSampleHeard) {
    doubles.hold_shown(true);
    doubles.hold_audio_play_out(true);
    {
        Waiter waiter(producer.record);
        ASSERT_TRUE(video_taken());
        platform::sleep_ms(100);
        EXPECT_FALSE(waiter.returned()) << "returned while the sound was still playing";
        doubles.hold_audio_play_out(false);
        platform::sleep_ms(100);
        EXPECT_FALSE(waiter.returned()) << "returned while the last picture was not yet shown";
        doubles.hold_shown(false);
        EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, 5000));
        EXPECT_EQ(waiter.result(), 1);
    }
    // The next boundary waits for its own play-out, not the report of the
    // last one.
    doubles.hold_audio_play_out(true);
    {
        Waiter waiter(producer.record);
        platform::sleep_ms(100);
        EXPECT_FALSE(waiter.returned()) << "an earlier play-out report ended this wait";
        doubles.hold_audio_play_out(false);
        EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, 5000));
        EXPECT_EQ(waiter.result(), 1);
    }
    EXPECT_EQ(end_messages(producer), 0) << "a cell boundary is not the end of the stream";
}

TEST_F(CellBoundary, FlushEndsAWaitThatCannotFinish) {
    doubles.hold_shown(true);
    doubles.hold_audio_play_out(true);
    Waiter waiter(producer.record);
    ASSERT_TRUE(video_taken());
    platform::sleep_ms(50);
    const std::uint64_t t0 = platform::tick_ms64();
    producer.record.Flush(1);
    EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, 2000));
    EXPECT_EQ(waiter.result(), 0);
    EXPECT_LT(platform::tick_ms64() - t0, 2000u);
}

}  // namespace
