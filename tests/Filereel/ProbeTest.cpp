// The probe against ffprobe (kind, duration, start time) on ffmpeg-made
// media, and the arithmetic cases that need a hand-made file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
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

// `count` MPEG audio frames of the header's length (the header, then zeros).
std::vector<std::uint8_t> mpeg_audio_frames(std::uint32_t header, int count) {
    MpegAudioHeader h;
    EXPECT_TRUE(parse_mpeg_audio_header(header, h));
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(h.frame_bytes, 0);
        for (int k = 0; k < 4; ++k) frame[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(header >> (24 - 8 * k));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// `count` AC-3 frames with the given fscod/frmsizecod byte (straight byte order)
// and `bytes` bytes a frame.
std::vector<std::uint8_t> ac3_frames(std::uint8_t code, std::size_t bytes, int count) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(bytes, 0);
        frame[0] = 0x0B;
        frame[1] = 0x77;
        frame[4] = code;
        frame[5] = 0x40;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

std::vector<std::uint8_t> swap_bytes(std::vector<std::uint8_t> v) {
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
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
                      // ffprobe's length of an elementary stream is its own
                      // estimate from the bit rate: 4.07 s for 100 pictures.
                      FileCase{"es_mpeg1.m1v", kVideoElementary, 0.1, false},
                      FileCase{"es_ac3_48k.ac3", kAc3, 0.05, false},
                      FileCase{"l2_44k_cbr.mp2", kMpegAudio, 0.05, false},
                      FileCase{"l3_44k_cbr_id3.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_22k_vbr.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_22k_cbr.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_8k_cbr.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_lame_tag_44k.mp3", kMpegAudio, 0.06, false},
                      FileCase{"l3_lame_tag_48k_vbr_mono.mp3", kMpegAudio, 0.06, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Kind, FirstBytesDecide) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        FileKind kind;
    };
    // 48 kHz AC-3 at 384 kbit/s: 1536 bytes a frame; 44.1 kHz at 256 kbit/s
    // (code 0x58): 557 words.
    const std::vector<std::uint8_t> ac3_48k = ac3_frames(28, 1536, 3);
    const std::vector<std::uint8_t> ac3_44k = ac3_frames(0x58, 1114, 3);
    const std::vector<std::uint8_t> layer3 = mpeg_audio_frames(0xFFFB9064, 3);  // 128 kbit/s, 44.1 kHz: 417 bytes
    std::vector<std::uint8_t> layer3_broken = layer3;
    layer3_broken[2 * 417] = 0x00;  // the third frame's header is gone
    std::vector<std::uint8_t> layer3_other_rate = layer3;
    layer3_other_rate[2 * 417 + 2] = 0x94;  // the third frame at 48 kHz
    const std::vector<std::uint8_t> noise = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22};
    const Case cases[] = {
        {"0x47 first, whatever follows", {0x47, 0x00, 0x00, 0x01, 0xBA}, kTransportStream},
        {"RIFF", {'R', 'I', 'F', 'F', 0x00, 0x00, 0x01, 0xB3}, kProgramStream},
        {"pack header", {0x00, 0x00, 0x00, 0x01, 0xBA, 0x44}, kProgramStream},
        {"AC-3, three frames in line", ac3_48k, kAc3},
        {"AC-3 44.1 kHz, odd frame size code", ac3_44k, kAc3},
        {"AC-3 byte-swapped", swap_bytes(ac3_48k), kAc3},
        {"AC-3 after other bytes", noise + ac3_48k, kAc3},
        {"AC-3, one frame of a longer file", ac3_frames(28, 1536, 1) + std::vector<std::uint8_t>(5000, 0x55), kUnknown},
        {"AC-3, fscod 3", ac3_frames(0xC0 | 28, 1536, 3), kUnknown},
        {"AC-3, two frames that make the whole file", ac3_frames(28, 1536, 2), kAc3},
        {"MPEG audio, three frames in line", layer3, kMpegAudio},
        {"MPEG audio after other bytes", noise + layer3, kMpegAudio},
        {"MPEG audio, one header then nothing in line", mpeg_audio_frames(0xFFFB9064, 1) + noise + noise, kUnknown},
        {"MPEG audio, the third header missing", layer3_broken, kUnknown},
        {"MPEG audio, the third frame of another rate", layer3_other_rate, kUnknown},
        {"MPEG audio, bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x64}, kUnknown},
        {"MPEG audio, 3 bytes", {0xFF, 0xFB, 0x90}, kUnknown},
        {"zeros", {0x00, 0x00, 0x00, 0x00}, kUnknown},
        {"text", {'h', 'e', 'l', 'l', 'o'}, kUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(probe_bytes(c.head).kind, c.kind) << c.what;
}

// Random bytes hold sync words and headers by chance; no such file is
// taken as audio.
TEST(Kind, RandomBytesAreNoMedia) {
    std::uint32_t state = 12345;
    for (int file = 0; file < 200; ++file) {
        std::vector<std::uint8_t> bytes(64 * 1024);
        for (auto& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        // Plenty of chances: sync words sown through the first bytes.
        for (std::size_t at = 100; at < 2000; at += 190) {
            bytes[at] = 0xFF;
            bytes[at + 1] = 0xFB;
            bytes[at + 95] = 0x0B;
            bytes[at + 96] = 0x77;
        }
        if (bytes[0] == 0x47) bytes[0] = 0x46;
        const MediaInfo info = probe_bytes(bytes);
        EXPECT_EQ(info.kind, kUnknown) << "file " << file;
    }
}

TEST(Duration, ByteArithmeticOfElementaryStreams) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> head;
        std::int64_t size;
        bool known;
        std::uint64_t ms;
    };
    const std::vector<std::uint8_t> ac3 = ac3_frames(28, 1536, 3);  // 48 kHz, frmsizecod 28: 384 kbit/s
    std::vector<std::uint8_t> free_format(3 * 500, 0);
    for (std::size_t at = 0; at < free_format.size(); at += 500) {
        free_format[at] = 0xFF;
        free_format[at + 1] = 0xFB;
        free_format[at + 2] = 0x00;
        free_format[at + 3] = 0x64;
    }
    const Case cases[] = {
        {"video, 1.5 Mbit/s", sequence_header(3750), 9'000'000, true, 48'000},
        {"video over 4 GiB", sequence_header(3750), std::int64_t{5} << 30, true, (std::uint64_t{5} << 30) * 20 / 3750},
        {"video, bit rate 0", sequence_header(0), 9'000'000, false, 0},
        {"video, variable bit rate", sequence_header(0x3FFFF), 9'000'000, false, 0},
        {"AC-3, 384 kbit/s", ac3, 4'800'000, true, 100'000},
        {"AC-3 over 4 GiB", ac3, std::int64_t{6} << 30, true, (std::uint64_t{6} << 30) * 8 / 384},
        // Free format (bit-rate index 0): MPEG audio of unknown length.
        {"MPEG audio, free format", free_format, 100'000, false, 0},
    };
    for (const Case& c : cases) {
        SizedSource source(c.head, c.size);
        const MediaInfo info = probe_media(source);
        EXPECT_EQ(info.length_known, c.known) << c.what;
        EXPECT_EQ(info.duration_ms, c.ms) << c.what;
    }
}

// Video elementary streams last as long as their pictures: counted by
// ffprobe, against the length from the GOP time codes. The variable bit
// rate stream's sequence header states a peak rate that gives 0.7 s.
TEST(Duration, VideoElementaryStreamsByTheirPictures) {
    for (const char* name : {"es.m2v", "es.m1v", "vbr.m2v"}) {
        const auto path = filereel_test::media_folder().parent_path() / "badfiles" / name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
        const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames,r_frame_rate -of csv=p=0 '" + path.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        unsigned num = 0, den = 0, frames = 0;
        const int got = std::fscanf(pipe, "%u/%u,%u", &num, &den, &frames);
        pclose(pipe);
        ASSERT_EQ(got, 3) << command;
        const double seconds = static_cast<double>(frames) * den / num;
        const MediaInfo info = probe_bytes(read_all(path));
        EXPECT_EQ(info.kind, kVideoElementary) << name;
        ASSERT_TRUE(info.length_known) << name;
        EXPECT_NEAR(info.duration_ms / 1000.0, seconds, 0.05) << name;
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
