// The demultiplexer against ffmpeg: the video ring must hold exactly what
// `ffmpeg -c copy -f mpeg2video` extracts, the time-stamp queue must agree
// with ffprobe's packets, audio must arrive as whole PES packets, and the
// GOP table must count what the encoder wrote.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Harness.h"
#include "Sieve.h"

using namespace sieve_test;

namespace {

struct Case {
    const char* file;
    int audio_id;      // stream id of the audio packets, or -1 without audio
    int audio_sub;     // sub-stream byte of private stream 1, or -1
    const char* audio_format;  // ffmpeg muxer of the audio payload, or null
};

const Case kCases[] = {
    {"streams/ps_mpeg2_ac3.mpg", 0xBD, 0x80, "ac3"},
    {"streams/ps_mpeg2_mp2.mpg", 0xC0, -1, "mp2"},
    {"streams/ps_mpeg2_lpcm.vob", 0xBD, 0xA0, nullptr},
    {"streams/ss_mpeg1_mp2.mpg", 0xC0, -1, "mp2"},
    {"streams/ts_mpeg2_ac3.ts", 0xBD, 0x80, "ac3"},
    {"streams/riff_ps.dat", 0xC0, -1, "mp2"},
    {"streams/es_mpeg2.m2v", -1, -1, nullptr},
};

struct Frame {
    std::int64_t pts;
    std::uint64_t start;
};

// Video frames as ffprobe's parser cuts them: time stamp and offset in the
// elementary stream.
std::vector<Frame> probe_frames(const std::filesystem::path& file) {
    std::istringstream lines(run("ffprobe -v error -select_streams v -show_entries packet=pts,size -of csv=p=0 '" +
                                 file.string() + "'"));
    std::vector<Frame> frames;
    std::uint64_t offset = 0;
    std::string line;
    while (std::getline(lines, line)) {
        auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        std::string pts = line.substr(0, comma);
        frames.push_back({pts == "N/A" ? -1 : std::stoll(pts), offset});
        offset += std::stoull(line.substr(comma + 1));
    }
    return frames;
}

// Splits the audio capture into PES packets; fails on a torn one.
struct Packet {
    int id;
    std::vector<std::uint8_t> bytes;
};
std::vector<Packet> split_packets(const std::vector<std::uint8_t>& audio) {
    std::vector<Packet> packets;
    std::size_t at = 0;
    while (at + 6 <= audio.size()) {
        EXPECT_TRUE(audio[at] == 0 && audio[at + 1] == 0 && audio[at + 2] == 1) << "torn packet at " << at;
        if (!(audio[at] == 0 && audio[at + 1] == 0 && audio[at + 2] == 1)) break;
        std::size_t length = audio[at + 4] << 8 | audio[at + 5];
        EXPECT_LE(at + 6 + length, audio.size());
        packets.push_back({audio[at + 3], {audio.begin() + at, audio.begin() + std::min(audio.size(), at + 6 + length)}});
        at += 6 + length;
    }
    EXPECT_EQ(at, audio.size());
    return packets;
}

// Payload of one DVD-style packet (MPEG-2 or MPEG-1 header, sub-stream header).
std::vector<std::uint8_t> payload_of(const Packet& p) {
    const auto& b = p.bytes;
    std::size_t at = 6;
    if ((b[6] & 0xC0) == 0x80) {
        at = 9 + b[8];
    } else {
        while (b[at] == 0xFF) ++at;
        if ((b[at] & 0xC0) == 0x40) at += 2;
        at += (b[at] >> 4) == 2 ? 5 : (b[at] >> 4) == 3 ? 10 : 1;
    }
    if (p.id == 0xBD) at += (b[at] & 0xF0) == 0xA0 ? 7 : 4;
    return {b.begin() + at, b.end()};
}

class DemuxOracle : public ::testing::TestWithParam<Case> {};

TEST_P(DemuxOracle, VideoRingTimeStampsAudioPacketsAndGopsMatchFfmpeg) {
    const Case& c = GetParam();
    auto path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    auto data = read_file(path);
    {
        Producer producer;
        ASSERT_EQ(producer.init_result, 0u);
        orvex::ResultCode start = 0;
        ASSERT_TRUE(play_file(producer, data, &start)) << "no end-of-stream message, start " << std::hex << start;
    }
    auto expected = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -");
    auto video = doubles.video();
    ASSERT_EQ(video.size(), expected.size());
    EXPECT_TRUE(video == expected) << "video ring differs from ffmpeg's extraction";

    // Every time stamp ffprobe gives a frame is queued at a byte position at
    // or before that frame's start and after the previous entry's frame.
    auto frames = probe_frames(path);
    auto pts = doubles.pts();
    std::map<std::int64_t, std::uint64_t> queued;
    for (const auto& e : pts) {
        if (e.Pts >= 0) queued[e.Pts] = e.BytePosition;
    }
    std::size_t matched = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].pts < 0 || queued.find(frames[i].pts) == queued.end()) continue;
        ++matched;
        std::uint64_t pos = queued[frames[i].pts];
        EXPECT_LE(pos, frames[i].start) << "pts " << frames[i].pts;
        if (i > 0) {
            EXPECT_GT(pos, frames[i - 1].start) << "pts " << frames[i].pts;
        }
    }
    if (std::string(c.file).find("es_") == std::string::npos) {
        EXPECT_EQ(matched, queued.size()) << "queued stamps that no frame carries";
        EXPECT_GE(matched, 5u);
    }

    // GOP table: pictures counted per GOP in coded order.
    std::istringstream types(run("ffprobe -v error -select_streams v -show_entries frame=pict_type,coded_picture_number "
                                 "-of csv=p=0 '" + path.string() + "'"));
    std::map<int, char> coded;
    std::string line;
    while (std::getline(types, line)) {
        auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        char t = line[0] == 'I' || line[0] == 'P' || line[0] == 'B' ? line[0] : line[comma + 1];
        std::string number = line[0] == t ? line.substr(comma + 1) : line.substr(0, comma);
        coded[std::stoi(number)] = t;
    }
    std::vector<VmGopCounts> expected_gops;
    for (auto& [n, t] : coded) {
        if (t == 'I' || expected_gops.empty()) expected_gops.push_back({});
        auto& g = expected_gops.back();
        (t == 'I' ? g.I : t == 'P' ? g.P : g.B)++;
    }
    auto gops = doubles.gops();
    ASSERT_EQ(gops.size(), expected_gops.size());
    for (std::size_t i = 0; i < gops.size(); ++i) {
        EXPECT_EQ(gops[i].I, expected_gops[i].I) << "GOP " << i;
        EXPECT_EQ(gops[i].P, expected_gops[i].P) << "GOP " << i;
        EXPECT_EQ(gops[i].B, expected_gops[i].B) << "GOP " << i;
    }

    // Audio: whole PES packets of the stream's id, whose payloads are the
    // audio stream ffmpeg extracts.
    auto audio = doubles.audio();
    if (c.audio_id < 0) {
        EXPECT_TRUE(audio.empty());
        return;
    }
    auto packets = split_packets(audio);
    ASSERT_FALSE(packets.empty());
    std::vector<std::uint8_t> joined;
    for (const auto& p : packets) {
        EXPECT_EQ(p.id, c.audio_id);
        if (c.audio_sub >= 0) {
            std::size_t sub = (p.bytes[6] & 0xC0) == 0x80 ? 9 + p.bytes[8] : 0;
            ASSERT_GT(sub, 0u);
            EXPECT_EQ(p.bytes[sub], c.audio_sub);
        }
        auto payload = payload_of(p);
        joined.insert(joined.end(), payload.begin(), payload.end());
    }
    if (c.audio_format) {
        auto reference = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:a -c copy -f " + c.audio_format + " -");
        EXPECT_EQ(joined.size(), reference.size());
        EXPECT_TRUE(joined == reference) << "audio payloads differ from ffmpeg's extraction";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DemuxOracle, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.file).filename().string();
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace

namespace {

// A program stream whose video packets carry id 0xE1 plays that stream, and
// 0xE0 packets that come later are skipped.
TEST(DemuxSelection, FirstVideoIdWinsAndOtherVideoStreamsAreSkipped) {
    auto path = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    auto expected = run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -");
    for (std::size_t i = 0; i + 4 <= data.size(); i += 2048) {
        for (std::size_t j = i; j + 4 <= i + 2048 && j + 4 <= data.size(); ++j) {
            if (data[j] == 0 && data[j + 1] == 0 && data[j + 2] == 1 && data[j + 3] == 0xE0) data[j + 3] = 0xE1;
        }
    }
    const std::vector<std::uint8_t> intruder = {0, 0, 1, 0xE0, 0, 7, 0x80, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    data.insert(data.begin() + 5 * 2048, intruder.begin(), intruder.end());
    Doubles doubles;
    {
        Producer producer;
        ASSERT_TRUE(play_file(producer, data));
    }
    EXPECT_TRUE(doubles.video() == expected);
}

// Pictures without group start codes are split into entries of 30.
TEST(DemuxGopTable, FortyPicturesWithoutGroupHeaderMakeEntriesOfThirtyAndTen) {
    std::vector<std::uint8_t> es = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    for (int i = 0; i < 40; ++i) {
        int type = i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 3;
        std::vector<std::uint8_t> picture = {0, 0, 1, 0, static_cast<std::uint8_t>(i >> 2),
                                             static_cast<std::uint8_t>((i & 3) << 6 | type << 3), 0xFF, 0xF8, 0x11, 0x22};
        es.insert(es.end(), picture.begin(), picture.end());
    }
    Doubles doubles;
    {
        Producer producer;
        ASSERT_TRUE(play_file(producer, es));
    }
    auto gops = doubles.gops();
    ASSERT_EQ(gops.size(), 2u);
    EXPECT_EQ(gops[0].I + gops[0].P + gops[0].B, 30);
    EXPECT_EQ(gops[1].I + gops[1].P + gops[1].B, 10);
    EXPECT_EQ(gops[0].I + gops[1].I, 14);
    EXPECT_EQ(gops[0].P + gops[1].P, 13);
    EXPECT_EQ(gops[0].B + gops[1].B, 13);
    EXPECT_TRUE(doubles.video() == es);
}

}  // namespace

namespace {

// Packets whose header lengths overrun the packet are dropped one by one;
// the streams around them arrive unchanged.
TEST(DemuxBounds, PacketsWithOverlongHeadersAreDroppedAndTheRestPlays) {
    auto path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    auto data = read_file(path);
    const std::vector<std::vector<std::uint8_t>> bad = {
        {0, 0, 1, 0xE0, 0, 8, 0x80, 0x80, 0xFF, 0x21, 0, 1, 0, 1},   // MPEG-2 header length 255 in 8 bytes
        {0, 0, 1, 0xE0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF},               // stuffing to the packet's end
        {0, 0, 1, 0xE0, 0, 3, 0x80, 0x80, 0x00},                     // time stamp flagged, none there
        {0, 0, 1, 0xBD, 0, 4, 0x80, 0x00, 0x00, 0x80},               // AC-3 sub-stream header cut short
        {0, 0, 1, 0xBD, 0, 6, 0x80, 0x00, 0x00, 0xA0, 0x01, 0x00},   // LPCM sub-stream header cut short
    };
    for (std::size_t i = bad.size(); i-- > 0;)  // from the back, so each lands between two packs
        data.insert(data.begin() + static_cast<std::ptrdiff_t>((10 + 7 * i) * 2048), bad[i].begin(), bad[i].end());
    Doubles doubles;
    {
        Producer producer;
        ASSERT_TRUE(play_file(producer, data));
    }
    EXPECT_TRUE(doubles.video() == run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video -"));
    std::vector<std::uint8_t> joined;
    for (const auto& p : split_packets(doubles.audio())) {
        auto payload = payload_of(p);
        joined.insert(joined.end(), payload.begin(), payload.end());
    }
    EXPECT_TRUE(joined == run_bytes("ffmpeg -v error -i '" + path.string() + "' -map 0:a -c copy -f ac3 -"));
}

}  // namespace
