// SP_Start before the stream's first bytes: a cell that starts before its
// sectors came (the menu a title's end command starts) is not an unknown
// stream. The parse tells the kind once enough bytes came, and refuses it
// only then.
#include <gtest/gtest.h>

#include "Harness.h"
#include "Sieve.h"

using namespace sieve_test;

namespace {

std::vector<std::uint8_t> video_of(const std::filesystem::path& path) {
    return run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -");
}

struct EarlyCase {
    const char* name;
    const char* file;
    std::size_t written_at_start;  // bytes in the ring when SP_Start comes
};

const EarlyCase kEarlyCases[] = {
    {"ProgramStreamEmptyRing", "streams/ps_mpeg2_ac3.mpg", 0},
    {"ProgramStreamStartCodeOnly", "streams/ps_mpeg2_ac3.mpg", 3},
    {"ProgramStreamPackHeaderCut", "streams/ps_mpeg2_ac3.mpg", 9},
    {"TransportStreamSyncByteOnly", "streams/ts_mpeg2_ac3.ts", 5},
    {"VideoElementaryStreamEmptyRing", "streams/es_mpeg2.m2v", 0},
};

class EarlyStart : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(EarlyStart, StreamThatComesAfterStartPlaysWhole) {
    const EarlyCase& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = video_of(path);
    ASSERT_FALSE(expected.empty());
    Doubles doubles;
    {
        Producer producer;
        SpInterface& r = producer.record;
        ASSERT_EQ(producer.write(data, 0, c.written_at_start), c.written_at_start);
        EXPECT_EQ(r.Start(&producer.window), 0u);
        r.Run();
        ASSERT_TRUE(write_rest(producer, data, c.written_at_start));
        r.EndOfInput = 1;
        r.DataWritten();
        EXPECT_EQ(r.WaitEnd(), 1);
        EXPECT_EQ(take_messages(producer, platform::kMessageEndOfStream), 1);
        EXPECT_EQ(take_messages(producer, platform::kMessageEngineError), 0);
        std::int32_t error = -1;
        r.GetParameter(sieve::param::PendingError, &error);
        EXPECT_EQ(error, 0);
    }
    EXPECT_TRUE(doubles.video() == expected) << doubles.video().size() << " of " << expected.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyStart, ::testing::ValuesIn(kEarlyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell with no sectors at all: its end of input, set before or after
// SP_Start, ends it like any stream.
TEST(EarlyStartEmpty, EmptyCellEndsWith2024AndNoError) {
    Doubles doubles;
    for (bool end_before_start : {false, true}) {
        SCOPED_TRACE(end_before_start ? "end of input before SP_Start" : "after");
        Producer producer;
        SpInterface& r = producer.record;
        if (end_before_start) r.EndOfInput = 1;
        EXPECT_EQ(r.Start(&producer.window), 0u);
        r.EndOfInput = 1;
        r.Run();
        EXPECT_EQ(r.WaitEnd(), 1);
        EXPECT_EQ(take_messages(producer, platform::kMessageEndOfStream), 1);
        EXPECT_EQ(take_messages(producer, platform::kMessageEngineError), 0);
        r.Stop();
    }
}

// Bytes that start nothing known, coming after SP_Start: the parse refuses
// them with the error SP_Start would have returned, and message 2027.
TEST(EarlyStartEmpty, UnknownBytesAfterStartAreRefusedByTheParse) {
    Doubles doubles;
    Producer producer;
    SpInterface& r = producer.record;
    EXPECT_EQ(r.Start(&producer.window), 0u);
    r.Run();
    std::vector<std::uint8_t> junk(4096, 0x33);
    producer.write(junk, 0);
    r.DataWritten();
    auto error = producer.window.take(20000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->id, platform::kMessageEngineError);
    std::int32_t code = 0;
    r.GetParameter(sieve::param::PendingError, &code);
    EXPECT_EQ(static_cast<orvex::ResultCode>(code), sieve::kUnknownStream);
    // The stream still ends when its producer ends it.
    r.EndOfInput = 1;
    EXPECT_EQ(r.WaitEnd(), 1);
    r.Stop();
}

}  // namespace
