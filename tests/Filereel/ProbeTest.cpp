// The probe against ffprobe (kind, duration, start time) on ffmpeg-made
// media, and the arithmetic cases that need a hand-made file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MediaProbe.h"
#include "Oracle.h"

namespace {

using namespace filereel;
using filereel_test::fixture;
using filereel_test::read_all;

// 2^33 ticks of 90 kHz.
constexpr double kWrapSeconds = 8589934592.0 / 90000.0;

MediaInfo probe_bytes(const std::vector<std::uint8_t>& bytes) {
    MemorySource source(bytes);
    return probe_media(source);
}

// The first bytes of a file whose size is made up: a stand-in for files of
// any length (over 4 GiB too) without writing them.
class SizedSource final : public ByteSource {
public:
    SizedSource(std::vector<std::uint8_t> head, std::int64_t size) : m_head(std::move(head)), m_size(size) {}
    std::int64_t size() const override { return m_size; }
    std::int64_t read_at(std::int64_t offset, void* buffer, std::size_t n) override {
        if (offset >= m_size) return 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), m_size - offset));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t at = offset + static_cast<std::int64_t>(i);
            out[i] = at < static_cast<std::int64_t>(m_head.size()) ? m_head[static_cast<std::size_t>(at)] : 0;
        }
        return static_cast<std::int64_t>(count);
    }

private:
    std::vector<std::uint8_t> m_head;
    std::int64_t m_size;
};

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// An MPEG video sequence header with the given bit_rate value (400 bit/s units).
std::vector<std::uint8_t> sequence_header(std::uint32_t bit_rate) {
    return {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13,
            static_cast<std::uint8_t>(bit_rate >> 10), static_cast<std::uint8_t>(bit_rate >> 2),
            static_cast<std::uint8_t>((bit_rate & 3) << 6 | 0x20), 0x00};
}

struct FileCase {
    const char* name;
    FileKind kind;
    double duration_tolerance;  // seconds, against ffprobe
    bool check_start;           // streams with time stamps
};

class AgainstFfprobe : public ::testing::TestWithParam<FileCase> {};

TEST_P(AgainstFfprobe, KindDurationAndStartTime) {
    const FileCase& c = GetParam();
    const auto path = std::string(c.name).find('/') != std::string::npos
                          ? filereel_test::media_folder().parent_path() / c.name
                          : fixture(c.name);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
    const std::vector<std::uint8_t> bytes = read_all(path);
    const MediaInfo info = probe_bytes(bytes);
    EXPECT_EQ(info.kind, c.kind);
    const auto reference = filereel_test::ffprobe(path);
    ASSERT_TRUE(reference && reference->duration) << "ffprobe failed on " << path;
    ASSERT_TRUE(info.length_known);
    EXPECT_NEAR(info.duration_ms / 1000.0, *reference->duration, c.duration_tolerance) << c.name;
    if (c.check_start) {
        ASSERT_NE(info.first_pts, orvex::kNoTimeStamp);
        // Modulo the time stamps' wrap: ffprobe counts a stream that wraps
        // from a start before 0.
        const double ours = static_cast<double>(info.first_pts) / 90000.0;
        double difference = std::fmod(ours - reference->start + 2 * kWrapSeconds, kWrapSeconds);
        if (difference > kWrapSeconds / 2) difference -= kWrapSeconds;
        EXPECT_NEAR(difference, 0.0, 0.05) << c.name << ": ours " << ours << " s, ffprobe " << reference->start;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, AgainstFfprobe,
    ::testing::Values(FileCase{"ps_mpeg2_mp2.mpg", kProgramStream, 0.1, true},
                      FileCase{"ss_mpeg1_mp2.mpg", kProgramStream, 0.1, true},
                      FileCase{"ts_wrap_ac3.ts", kTransportStream, 0.1, true},
                      FileCase{"streams/riff_ps.dat", kProgramStream, 0.1, true},
                      FileCase{"es_mpeg1.m1v", kVideoElementary, 0.05, false},
                      FileCase{"es_ac3_48k.ac3", kAc3, 0.05, false},
                      FileCase{"l2_44k_cbr.mp2", kMpegAudio, 0.05, false},
                      FileCase{"l3_44k_cbr_id3.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_22k_vbr.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_22k_cbr.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_8k_cbr.mp3", kMpegAudio, 0.06, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Kind, FirstBytesDecide) {
    struct Case {
        std::vector<std::uint8_t> head;
        FileKind kind;
    };
    const Case cases[] = {
        {{0x47, 0x00, 0x00, 0x01, 0xBA}, kTransportStream},        // 0x47 first, whatever follows
        {{'R', 'I', 'F', 'F', 0x00, 0x00, 0x01, 0xB3}, kProgramStream},
        {{0x00, 0x00, 0x00, 0x01, 0xBA, 0x44}, kProgramStream},
        {{0x0B, 0x77, 0x00, 0x00, 0x58, 0x40}, kAc3},
        {{0x77, 0x0B, 0x00, 0x00, 0x40, 0x58}, kAc3},                // byte-swapped
        {{0x0B, 0x77, 0x00, 0x00, 0xC0, 0x40}, kUnknown},            // fscod 3
        {{0xFF, 0xFB, 0x90, 0x64}, kMpegAudio},
        {{0xFF, 0xFB, 0xF0, 0x64}, kUnknown},                        // bit-rate index 15
        {{0x00, 0x00, 0x00, 0x00}, kUnknown},
        {{'h', 'e', 'l', 'l', 'o'}, kUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_bytes(c.head).kind, c.kind) << testing::PrintToString(c.head);
}

TEST(Duration, ByteArithmeticOfElementaryStreams) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        std::int64_t size;
        bool known;
        std::uint64_t ms;
    };
    std::vector<std::uint8_t> ac3 = {0x0B, 0x77, 0x00, 0x00, 28, 0x40};  // 48 kHz, frmsizecod 28: 384 kbit/s
    const Case cases[] = {
        {"video, 1.5 Mbit/s", sequence_header(3750), 9'000'000, true, 48'000},
        {"video over 4 GiB", sequence_header(3750), std::int64_t{5} << 30, true, (std::uint64_t{5} << 30) * 20 / 3750},
        {"video, bit rate 0", sequence_header(0), 9'000'000, false, 0},
        {"video, variable bit rate", sequence_header(0x3FFFF), 9'000'000, false, 0},
        {"AC-3, 384 kbit/s", ac3, 4'800'000, true, 100'000},
        {"AC-3 over 4 GiB", ac3, std::int64_t{6} << 30, true, (std::uint64_t{6} << 30) * 8 / 384},
        // Free format (bit-rate index 0): MPEG audio of unknown length.
        {"MPEG audio, free format", {0xFF, 0xFB, 0x00, 0x64}, 100'000, false, 0},
    };
    for (const Case& c : cases) {
        SizedSource source(c.head, c.size);
        const MediaInfo info = probe_media(source);
        EXPECT_EQ(info.length_known, c.known) << c.what;
        EXPECT_EQ(info.duration_ms, c.ms) << c.what;
    }
}

TEST(Duration, TimeStampsWrapModulo33Bits) {
    constexpr std::int64_t wrap = std::int64_t{1} << 33;
    EXPECT_EQ(time_span_ms(90000, 90000 + 270000), 3000u);
    EXPECT_EQ(time_span_ms(wrap - 90000, 180000), 3000u);  // across the wrap
    EXPECT_EQ(time_span_ms(900000, 900000), 0u);
}

// MPEG audio frames: MPEG-2 and MPEG-2.5 Layer III hold 576 samples.
TEST(MpegAudio, SamplesPerFrame) {
    struct Case {
        std::uint32_t header;
        std::uint32_t rate, samples, bytes;
    };
    const Case cases[] = {
        {0xFFFB9064, 44100, 1152, 417},  // MPEG-1 Layer III 128 kbit/s
        {0xFFF38064, 22050, 576, 208},   // MPEG-2 Layer III 64 kbit/s
        {0xFFE32864, 8000, 576, 144},    // MPEG-2.5 Layer III 16 kbit/s
        {0xFFFDA004, 44100, 1152, 626},  // MPEG-1 Layer II 192 kbit/s
        {0xFFFF4000, 44100, 384, 136},   // MPEG-1 Layer I 128 kbit/s
    };
    for (const Case& c : cases) {
        MpegAudioHeader h;
        ASSERT_TRUE(parse_mpeg_audio_header(c.header, h)) << std::hex << c.header;
        EXPECT_EQ(h.rate, c.rate) << std::hex << c.header;
        EXPECT_EQ(h.samples, c.samples) << std::hex << c.header;
        EXPECT_EQ(h.frame_bytes, c.bytes) << std::hex << c.header;
    }
}

TEST(MpegAudio, Id3v1BlockIsNoAudio) {
    std::vector<std::uint8_t> bytes = read_all(fixture("l3_22k_cbr.mp3"));
    if (bytes.empty()) GTEST_SKIP() << "fixtures missing";
    const MediaInfo plain = probe_bytes(bytes);
    std::vector<std::uint8_t> tagged = bytes;
    std::vector<std::uint8_t> tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    const MediaInfo with_tag = probe_bytes(tagged);
    ASSERT_TRUE(plain.length_known);
    EXPECT_EQ(with_tag.duration_ms, plain.duration_ms);
    EXPECT_EQ(with_tag.audio.data_end, static_cast<std::int64_t>(bytes.size()));
}

TEST(MpegAudio, Id3v2TagAndInfoFrame) {
    const std::vector<std::uint8_t> bytes = read_all(fixture("l3_44k_cbr_id3.mp3"));
    if (bytes.empty()) GTEST_SKIP() << "fixtures missing";
    ASSERT_EQ(std::memcmp(bytes.data(), "ID3", 3), 0);
    const std::int64_t tag = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
    const MediaInfo info = probe_bytes(bytes);
    EXPECT_EQ(info.kind, kMpegAudio);
    EXPECT_EQ(info.audio.first_offset, tag);
    EXPECT_TRUE(info.audio.xing);  // "Info" is read as "Xing"
    // Sending starts at the first frame of sound, after the tag frame.
    MpegAudioHeader h;
    ASSERT_TRUE(parse_mpeg_audio_header(be32(bytes.data() + tag), h));
    EXPECT_EQ(info.start_offset, tag + h.frame_bytes);
    EXPECT_EQ(info.audio.frames, info.audio.xing_frames);
    EXPECT_GT(info.audio.xing_frames, 100u);
}

// Where a seek by time lands: on a header, at the share of the file the
// table of contents (or, without it, the frame count) gives.
TEST(MpegAudio, SeekByTime) {
    std::vector<std::uint8_t> vbr = read_all(fixture("l3_22k_vbr.mp3"));
    if (vbr.empty()) GTEST_SKIP() << "fixtures missing";
    const std::size_t xing = 21;  // MPEG-2 stereo: after the side information
    ASSERT_EQ(std::memcmp(vbr.data() + xing, "Xing", 4), 0);
    ASSERT_EQ(be32(vbr.data() + xing + 4) & 7, 7u);  // frames, bytes and table

    std::vector<std::uint8_t> no_table = vbr;
    no_table[xing + 7] &= ~4;  // no table of contents
    std::vector<std::uint8_t> no_bytes = vbr;
    no_bytes[xing + 7] = 0x01 | 0x04;  // frames and table, no byte count (the table's place moves up)
    std::memmove(no_bytes.data() + xing + 12, vbr.data() + xing + 16, 100);

    for (const auto* bytes : {&vbr, &no_table, &no_bytes}) {
        MemorySource source(*bytes);
        const MediaInfo info = probe_bytes(*bytes);
        ASSERT_TRUE(info.length_known);
        const std::int64_t half = mpeg_audio_offset(source, info.audio, info.duration_ms / 2);
        const double share = static_cast<double>(half) / static_cast<double>(bytes->size());
        EXPECT_GT(share, 0.35) << "the middle lies near the middle, not at the start";
        EXPECT_LT(share, 0.65);
        MpegAudioHeader h;
        EXPECT_TRUE(parse_mpeg_audio_header(be32(bytes->data() + half), h));
        EXPECT_EQ(mpeg_audio_offset(source, info.audio, 0), info.audio.audio_offset);
    }

    // Without any tag frame the frames are evenly spread: 8 kHz MPEG-2.5 at
    // 16 kbit/s has 144-byte frames of 72 ms.
    const std::vector<std::uint8_t> cbr = read_all(fixture("l3_8k_cbr.mp3"));
    MemorySource source(cbr);
    const MediaInfo info = probe_bytes(cbr);
    ASSERT_EQ(info.audio.first_offset, 0);
    const double frames = static_cast<double>(cbr.size()) / 144.0;
    EXPECT_NEAR(info.audio.frames, frames, 1e-9);
    const std::uint64_t ms = 2000;
    const double p = static_cast<double>(ms) * 100.0 / static_cast<double>(info.audio.total_ms);
    const auto expected = static_cast<std::int64_t>(std::floor(frames * p / 100.0)) * 144;
    EXPECT_EQ(mpeg_audio_offset(source, info.audio, ms), expected);
}

}  // namespace
