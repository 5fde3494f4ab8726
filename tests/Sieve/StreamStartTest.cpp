// SP_Start before the stream's first bytes: a cell that starts before its
// sectors came (the menu a title's end command starts) is not an unknown
// stream. The parse tells the kind once enough bytes came, and refuses it
// only then.
#include <gtest/gtest.h>

#include <algorithm>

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

namespace {

// The input starts where a producer that moved by a byte offset starts it:
// inside a pack, a sector, a picture or an audio frame. The stream starts
// again at the next pack header, sequence header or frames in line, and
// what follows is all delivered.
struct MidCase {
    const char* name;
    const char* file;
    std::size_t offset;  // a multiple of 2048 inside the stream
    bool video;          // compare the video delivered, else the audio
};

const MidCase kMidCases[] = {
    {"SystemStreamInsideA2324BytePack", "badfiles/vcd.mpg", 3 * 2048, true},
    {"RiffInsideASector", "streams/riff_ps.dat", 40 * 2048, true},
    {"VideoElementaryStreamInsideAPicture", "streams/es_mpeg2.m2v", 50 * 2048, true},
    {"Ac3InsideAFrame", "streams/es_audio.ac3", 2048, false},
    {"MpegAudioInsideAFrame", "streams/es_audio.mp2", 5 * 2048, false},
};

// Whether `tail` is all of the end of `whole`.
bool ends_with(const std::vector<std::uint8_t>& whole, const std::vector<std::uint8_t>& tail) {
    return !tail.empty() && tail.size() <= whole.size() && std::equal(tail.begin(), tail.end(), whole.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

class MidStreamStart : public ::testing::TestWithParam<MidCase> {};

TEST_P(MidStreamStart, StartsAgainAtTheNextUnit) {
    const MidCase& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "fixtures missing";
    const auto whole = read_file(path);
    ASSERT_GT(whole.size(), c.offset + 32768);
    const std::vector<std::uint8_t> data(whole.begin() + static_cast<std::ptrdiff_t>(c.offset), whole.end());
    // The whole stream's video (or audio) as the splitter delivers it from
    // the start: the delivery from the middle must be its tail.
    std::vector<std::uint8_t> reference;
    {
        Doubles doubles;
        Producer producer;
        ASSERT_TRUE(play_file(producer, whole));
        reference = c.video ? doubles.video() : doubles.audio();
    }
    Doubles doubles;
    Producer producer;
    orvex::ResultCode start = 0;
    ASSERT_TRUE(play_file(producer, data, &start)) << "no end of stream";
    EXPECT_TRUE(start == 0u || start == sieve::kEndOfData) << std::hex << start;  // all parsed at once
    EXPECT_EQ(take_messages(producer, platform::kMessageEngineError), 0);
    const auto delivered = c.video ? doubles.video() : doubles.audio();
    EXPECT_GT(delivered.size(), reference.size() / 2);
    EXPECT_TRUE(ends_with(reference, delivered)) << delivered.size() << " of " << reference.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Kinds, MidStreamStart, ::testing::ValuesIn(kMidCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Packets whose length field is garbage (longer or shorter than the packet):
// each is dropped, the stream plays on to its end without an error, and
// every other packet's payload is delivered.
TEST(CorruptPacketLength, PacketDroppedStreamPlaysOn) {
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    const auto whole = read_file(path);
    std::vector<std::uint8_t> reference;
    {
        Doubles doubles;
        Producer producer;
        ASSERT_TRUE(play_file(producer, whole));
        reference = doubles.video();
    }
    for (const std::uint16_t length : {std::uint16_t{0xFFF0}, std::uint16_t{700}, std::uint16_t{30}}) {
        // The tenth video packet says `length`.
        auto data = whole;
        std::size_t at = 0, payload = 0;
        for (int n = 0, i = 0; i + 9 < static_cast<int>(data.size()); ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xE0 && ++n == 10) {
                at = static_cast<std::size_t>(i);
                payload = (data[at + 4] << 8 | data[at + 5]) - 3u - data[at + 8];
                break;
            }
        }
        ASSERT_GT(at, 0u);
        data[at + 4] = static_cast<std::uint8_t>(length >> 8);
        data[at + 5] = static_cast<std::uint8_t>(length);
        Doubles doubles;
        Producer producer;
        ASSERT_TRUE(play_file(producer, data)) << length << ": no end of stream";
        EXPECT_EQ(take_messages(producer, platform::kMessageEngineError), 0) << length;
        std::int32_t error = -1;
        producer.record.GetParameter(sieve::param::PendingError, &error);
        EXPECT_EQ(error, 0) << length;
        EXPECT_EQ(doubles.video().size(), reference.size() - payload) << "length " << length;
    }
}

}  // namespace
