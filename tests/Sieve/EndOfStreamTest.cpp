// The end of a producer's data as the presentation engine ends a title or
// a cell. With end of input: SP_WaitEnd returns once the end-of-stream
// procedure has played the decoders out and posted 2024, so the stop that
// follows at once loses neither the message nor a byte. Without it (a
// seamless cell boundary): SP_WaitEnd returns once the video decoder has
// shown its last picture and the audio host has played its last sample.
// Either way a stop or flush from another thread ends the wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Clock.h"
#include "Harness.h"
#include "Sieve.h"
#include "SieveState.h"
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
    return write_rest(producer, data, at);
}

std::vector<std::uint8_t> video_of(const std::filesystem::path& path, const char* format = "mpeg2video") {
    return run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f " + format + " -");
}

int end_messages(Producer& producer) { return take_messages(producer, platform::kMessageEndOfStream); }

class EndOfTitle : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfTitle, WaitEndThenStopLeavesMessage2024AndEveryVideoByte) {
    const EndCase& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = video_of(path, c.video_format);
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

// The producer's last piece and its end of input land while the parsing
// thread is between a pass that found the ring short of data and its next
// step (a busy machine preempts it there): the piece is parsed before the
// stream ends, so SP_WaitEnd never reports a title played out short.
namespace tail {
Producer* g_producer = nullptr;
const std::vector<std::uint8_t>* g_data = nullptr;
std::size_t g_at = 0;
std::atomic<bool> g_armed{false};

// Writes what fits of the rest after each short pass; the end of input
// follows the last byte at once.
void write_last_piece_between_passes(orvex::ResultCode code) {
    if (code != sieve::kShortOfData || !g_armed.load()) return;
    g_at = g_producer->write(*g_data, g_at);
    if (g_at < g_data->size()) return;
    g_producer->record.EndOfInput = 1;
    g_armed = false;
}
}  // namespace tail

TEST(EndOfTitleTail, LastPieceAndEndOfInputBetweenTwoPassesAreParsed) {
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = video_of(path);
    ASSERT_GT(data.size(), 512u * 1024);
    Doubles doubles;
    Producer producer;
    // The head ends inside a packet, so the pass after it is short of data.
    const std::size_t head = data.size() - 64 * 1024 - 1000;
    tail::g_producer = &producer;
    tail::g_data = &data;
    tail::g_at = head;
    ASSERT_TRUE(write_all(producer, std::vector<std::uint8_t>(data.begin(), data.begin() + head)));
    tail::g_armed = true;
    sieve::g_sieve->after_pass = &tail::write_last_piece_between_passes;
    producer.record.DataWritten();
    ASSERT_TRUE(wait_until([] { return !tail::g_armed.load(); }, 20000));
    EXPECT_EQ(producer.record.WaitEnd(), 1);
    sieve::g_sieve->after_pass = nullptr;
    producer.record.Stop();
    EXPECT_EQ(end_messages(producer), 1);
    EXPECT_TRUE(doubles.video() == expected) << doubles.video().size() << " of " << expected.size() << " bytes";
}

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
    // Inside SP_WaitEnd (the splitter's own flag).
    static bool inside() { return sieve::g_sieve->wait_end_running.load(); }

private:
    std::atomic<int> m_result{-1};
    std::thread m_thread;
};

// How long a returned wait may take on a busy machine.
constexpr std::uint32_t kPrompt = 5000;
// How long a wait that must not return is watched.
constexpr std::uint32_t kWatch = 150;

class CellBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        path = fixture("streams/ps_mpeg2_ac3.mpg");
        if (path.empty()) GTEST_SKIP() << "fixtures missing";
        data = read_file(path);
        expected_video = video_of(path);
        ASSERT_FALSE(expected_video.empty());
        ASSERT_TRUE(write_all(producer, data));
    }
    // Every video byte has been taken by the decoder: what the old test of
    // "played out" looked at.
    bool video_taken() { return wait_until([&] { return doubles.video().size() == expected_video.size(); }, 20000); }
    bool in_video_drain() {
        return wait_until([&] { return doubles.video_calls().find("WaitDrain") != std::string::npos; }, 20000);
    }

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
        ASSERT_TRUE(in_video_drain());
        ASSERT_TRUE(wait_until([&] { return doubles.audio_play_out_pending(); }, kPrompt));
        EXPECT_FALSE(wait_until([&] { return waiter.returned(); }, kWatch)) << "returned while both still played";
        doubles.hold_audio_play_out(false);
        ASSERT_TRUE(wait_until([&] { return !doubles.audio_play_out_pending(); }, kPrompt));
        EXPECT_FALSE(wait_until([&] { return waiter.returned(); }, kWatch)) << "returned while the last picture was not yet shown";
        doubles.hold_shown(false);
        EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, kPrompt));
        EXPECT_EQ(waiter.result(), 1);
    }
    // The next boundary waits for its own play-out, not the report of the
    // last one.
    doubles.hold_audio_play_out(true);
    {
        Waiter waiter(producer.record);
        ASSERT_TRUE(wait_until([&] { return doubles.audio_play_out_pending(); }, kPrompt));
        EXPECT_FALSE(wait_until([&] { return waiter.returned(); }, kWatch)) << "an earlier play-out report ended this wait";
        doubles.hold_audio_play_out(false);
        EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, kPrompt));
        EXPECT_EQ(waiter.result(), 1);
    }
    EXPECT_EQ(end_messages(producer), 0) << "a cell boundary is not the end of the stream";
}

// A stop or flush from another thread while SP_WaitEnd waits: it returns 0
// at once, wherever it waits, even where the stopped chain would never
// finish its play-out (a stream started but not run, or held decoders).
struct StopCase {
    const char* name;
    bool end_of_input;  // the end of a title, else a cell boundary
    bool run;           // else started (play state 1) only
    bool hold_picture;  // the video decoder never shows its last picture
    bool hold_sound;    // the audio host never finishes playing
    enum Stop { kStop, kFlush, kFlushWhileWaiting } stop;
};

const StopCase kStopCases[] = {
    {"TitleEndHeldByPictureThenStop", true, true, true, false, StopCase::kStop},
    {"TitleEndHeldBySoundThenFlush", true, true, false, true, StopCase::kFlush},
    {"TitleEndNotRunThenStop", true, false, false, false, StopCase::kStop},
    {"TitleEndNotRunThenFlush", true, false, false, false, StopCase::kFlushWhileWaiting},
    {"CellEndHeldBySoundThenStop", false, true, false, true, StopCase::kStop},
    {"CellEndHeldByPictureThenFlush", false, true, true, false, StopCase::kFlushWhileWaiting},
    {"CellEndNotRunThenStop", false, false, true, false, StopCase::kStop},
};

class StopDuringWaitEnd : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopDuringWaitEnd, WaitEndReturnsZeroPromptly) {
    const StopCase& c = GetParam();
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    Doubles doubles;
    Producer producer;
    SpInterface& r = producer.record;
    doubles.hold_shown(c.hold_picture);
    doubles.hold_audio_play_out(c.hold_sound);
    if (c.run) {
        ASSERT_TRUE(write_all(producer, data));
    } else {
        producer.write(data, 0, 512 * 1024);
        ASSERT_EQ(r.Start(&producer.window), 0u);
        r.DataWritten();
    }
    if (c.end_of_input) r.EndOfInput = 1;
    {
        Waiter waiter(r);
        ASSERT_TRUE(wait_until([] { return Waiter::inside(); }, kPrompt));
        if (c.hold_picture) {
            ASSERT_TRUE(wait_until([&] { return doubles.video_calls().find("WaitDrain") != std::string::npos; }, 20000));
        }
        if (c.hold_sound) {
            ASSERT_TRUE(wait_until([&] { return doubles.audio_play_out_pending(); }, 20000));
        }
        switch (c.stop) {
        case StopCase::kStop: r.Stop(); break;
        case StopCase::kFlush: r.Flush(1); break;
        case StopCase::kFlushWhileWaiting: r.Flush(0); break;
        }
        const bool prompt = wait_until([&] { return waiter.returned(); }, kPrompt);
        EXPECT_TRUE(prompt) << "SP_WaitEnd still waits after the stop";
        if (!prompt) {
            // Frees the waiter, so a failing run still ends.
            doubles.hold_shown(false);
            doubles.hold_audio_play_out(false);
            r.Run();
            r.Stop();
        }
        EXPECT_EQ(waiter.result(), 0);
    }
    EXPECT_EQ(end_messages(producer), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopDuringWaitEnd, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The producer's stop may come from another thread between its own last
// look and its call of SP_WaitEnd: a flush made before the wait begins ends
// it as well ("not played out", and at once, though the decoders hold their
// play-out), until the splitter is started or run again; after that the
// next wait plays out as ever.
TEST_F(CellBoundary, AFlushBeforeTheWaitEndsItUntilTheNextRun) {
    doubles.hold_shown(true);
    doubles.hold_audio_play_out(true);
    ASSERT_TRUE(video_taken());
    producer.record.Flush(1);
    {
        Waiter waiter(producer.record);
        const bool prompt = wait_until([&] { return waiter.returned(); }, kPrompt);
        EXPECT_TRUE(prompt) << "SP_WaitEnd waits for a play-out the flush before it dropped";
        if (!prompt) {
            doubles.hold_shown(false);
            doubles.hold_audio_play_out(false);
            producer.record.Stop();
        }
        EXPECT_EQ(waiter.result(), 0);
    }
    doubles.hold_shown(false);
    doubles.hold_audio_play_out(false);
    ASSERT_TRUE(write_all(producer, data));  // started and run again
    Waiter waiter(producer.record);
    EXPECT_TRUE(wait_until([&] { return waiter.returned(); }, 20000));
    EXPECT_EQ(waiter.result(), 1);
}

}  // namespace
