// Waits and locks between the splitter and its decoders: the parse lock is
// never held across a wait or a call into a decoder, and the splitter
// signals every ring and queue key it writes, so a decoder that waits on
// them without any time-out still plays every stream through.
#include <gtest/gtest.h>

#include <atomic>

#include "Harness.h"
#include "Sieve.h"
#include "Thread.h"

using namespace sieve_test;

namespace {

// The end of a title is played out while the video decoder holds its last
// picture: the operations that take the parse lock go on meanwhile.
TEST(ParseLock, OperationsGoOnWhileTheEndOfStreamPlaysOut) {
    auto path = fixture("dvd/folder/VIDEO_TS/VTS_01_1.VOB");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    Doubles doubles;
    Producer producer;
    SpInterface& r = producer.record;
    doubles.hold_shown(true);
    const std::int32_t subpic[3] = {0, 1, 0};
    r.SetParameter(sieve::param::SubpicSelect, subpic);
    std::size_t at = producer.write(data, 0, 256 * 1024);
    ASSERT_EQ(r.Start(&producer.window), 0u);
    r.Run();
    ASSERT_TRUE(write_rest(producer, data, at));
    r.EndOfInput = 1;
    r.DataWritten();
    ASSERT_TRUE(wait_until([&] { return doubles.video_calls().find("WaitDrain") != std::string::npos; }, 20000));

    std::atomic<bool> done{false};
    platform::Thread other("settings", [&](std::stop_token) {
        const std::int32_t pick[3] = {0, 0, 0};
        r.SetParameter(sieve::param::SubpicSelectEx, pick);
        std::array<std::uint8_t, 64> palette{};
        r.SetParameter(sieve::param::Palette, palette.data());
        r.Drain();  // takes the parse lock to empty the (used) ring
        done = true;
    });
    EXPECT_TRUE(wait_until([&] { return done.load(); }, 5000)) << "an operation waited for the play-out";
    EXPECT_EQ(take_messages(producer, platform::kMessageEndOfStream), 0) << "2024 before the last picture was shown";
    doubles.hold_shown(false);
    other.join();
    EXPECT_EQ(r.WaitEnd(), 1);
    EXPECT_EQ(take_messages(producer, platform::kMessageEndOfStream), 1);
}

struct SignalCase {
    const char* file;
    bool subpicture;
};

const SignalCase kSignalCases[] = {
    {"dvd/folder/VIDEO_TS/VTS_01_1.VOB", true},
    {"streams/ps_mpeg2_mp2.mpg", false},
    {"streams/ts_mpeg2_ac3.ts", false},
    {"streams/es_mpeg2.m2v", false},
};

class SignalledDecoder : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalledDecoder, PlaysEveryStreamThroughOnSignalsAlone) {
    const SignalCase& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -");
    ASSERT_FALSE(expected.empty());
    Doubles doubles;
    doubles.signalled_only(true);
    {
        Producer producer;
        if (c.subpicture) {
            const std::int32_t subpic[3] = {0, 1, 0};
            producer.record.SetParameter(sieve::param::SubpicSelect, subpic);
        }
        const bool ended = play_file(producer, data);
        EXPECT_TRUE(ended) << "no end of stream: a wake-up was lost";
        if (ended) {
            EXPECT_EQ(producer.record.WaitEnd(), 1);
        }
    }
    doubles.signalled_only(false);
    EXPECT_TRUE(doubles.video() == expected) << doubles.video().size() << " of " << expected.size() << " bytes";
    if (c.subpicture) {
        EXPECT_FALSE(doubles.subpicture().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignalledDecoder, ::testing::ValuesIn(kSignalCases), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.file).filename().string();
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Streams whose GOP table or time-stamp queue fills long before the video
// ring: 150 one-picture GOPs, or 1200 video packets each with a time stamp.
std::vector<std::uint8_t> picture(int number) {
    return {0, 0, 1, 0, static_cast<std::uint8_t>(number >> 2), static_cast<std::uint8_t>((number & 3) << 6 | 1 << 3),
            0xFF, 0xF8, 0x11, 0x22};
}

const std::vector<std::uint8_t> kSequenceHeader = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};

std::vector<std::uint8_t> gops_stream(int gops) {
    std::vector<std::uint8_t> es = kSequenceHeader;
    for (int i = 0; i < gops; ++i) {
        const std::vector<std::uint8_t> group = {0, 0, 1, 0xB8, 0x08, 0x00, 0x08, 0x40};
        es.insert(es.end(), group.begin(), group.end());
        auto p = picture(i);
        es.insert(es.end(), p.begin(), p.end());
    }
    return es;
}

void put_pts(std::vector<std::uint8_t>& out, std::int64_t pts) {
    out.push_back(static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    out.push_back(static_cast<std::uint8_t>(pts >> 22));
    out.push_back(static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1));
    out.push_back(static_cast<std::uint8_t>(pts >> 7));
    out.push_back(static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1));
}

// A program stream of one pack per picture; `es` gets the video it carries.
std::vector<std::uint8_t> stamped_stream(int packets, std::vector<std::uint8_t>& es) {
    std::vector<std::uint8_t> ps;
    for (int i = 0; i < packets; ++i) {
        const std::vector<std::uint8_t> pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
        ps.insert(ps.end(), pack.begin(), pack.end());
        std::vector<std::uint8_t> payload = i == 0 ? kSequenceHeader : std::vector<std::uint8_t>{};
        auto p = picture(i % 1024);
        payload.insert(payload.end(), p.begin(), p.end());
        const std::size_t length = 3 + 5 + payload.size();
        const std::vector<std::uint8_t> head = {0, 0, 1, 0xE0, static_cast<std::uint8_t>(length >> 8),
                                                static_cast<std::uint8_t>(length), 0x80, 0x80, 5};
        ps.insert(ps.end(), head.begin(), head.end());
        put_pts(ps, 90000 + 3003 * static_cast<std::int64_t>(i));
        ps.insert(ps.end(), payload.begin(), payload.end());
        es.insert(es.end(), payload.begin(), payload.end());
    }
    ps.insert(ps.end(), {0, 0, 1, 0xB9});
    return ps;
}

// The decoder holds its reading while the table or queue is full: the
// parse stops where the next entry would go, the producer's operations go
// on, and once the decoder reads again every picture and stamp arrives.
TEST(FullDecoderQueues, GopTableAndTimeStampQueueStopTheParseWithoutLosingAnEntry) {
    Doubles doubles;
    for (bool gop_case : {true, false}) {
        SCOPED_TRACE(gop_case ? "GOP table" : "time-stamp queue");
        doubles.reset();
        std::vector<std::uint8_t> es;
        const std::vector<std::uint8_t> data = gop_case ? gops_stream(150) : stamped_stream(1200, es);
        if (gop_case) es = data;
        {
            Producer producer;
            SpInterface& r = producer.record;
            doubles.hold_video(true);
            ASSERT_EQ(producer.write(data, 0), data.size());
            ASSERT_EQ(r.Start(&producer.window), 0u);
            r.Run();
            r.DataWritten();
            // Stopped short of the end while the decoder holds.
            ASSERT_TRUE(wait_until([&] { return r.ReadIndex.load() > data.size() / 2; }, 20000));
            const std::int32_t mode = 1;
            r.SetParameter(sieve::param::FrameDisplayMode, &mode);
            EXPECT_LT(r.ReadIndex.load(), data.size());
            doubles.hold_video(false);
            r.EndOfInput = 1;
            r.DataWritten();
            EXPECT_EQ(r.WaitEnd(), 1);
            EXPECT_EQ(take_messages(producer, platform::kMessageEndOfStream), 1);
        }
        EXPECT_TRUE(doubles.video() == es) << doubles.video().size() << " of " << es.size() << " bytes";
        auto gops = doubles.gops();
        if (gop_case) {
            ASSERT_EQ(gops.size(), 150u);
            for (const auto& g : gops) EXPECT_EQ(g.I + g.P + g.B, 1);
        } else {
            auto pts = doubles.pts();
            ASSERT_EQ(pts.size(), 1200u);
            for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(pts[i].Pts, 90000 + 3003 * static_cast<std::int64_t>(i)) << i;
        }
    }
}

}  // namespace
