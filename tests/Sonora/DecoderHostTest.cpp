#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Ac3Tables.h"
#include "Ac3TestSupport.h"
#include "FakeSplitter.h"
#include "Library.h"
#include "Settings.h"
#include "Sonora.h"
#include "WaveOut.h"

extern "C" {
#include <a52dec/a52.h>
}

// The audio host with the real decoder libraries (Chorus.so and Layerdec.so
// from the program folder, loaded by name as the host does), fed by the fake
// splitter and played into the capture device. What it plays is compared
// with ffmpeg's, mpg123's or liba52's decode of the same stream, made here.
namespace {

using namespace std::chrono_literals;
using sonoratest::FakeSplitter;
using sonoratest::Packet;

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    if (dir == nullptr) return "";
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    return std::filesystem::exists(p) ? p.string() : "";
}

std::string temp_file(const std::string& name) {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("sonora-decoder-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return (folder / name).string();
}

// Runs a decoder command line and reads what it writes to stdout.
std::vector<std::uint8_t> run_output(const std::string& command) {
    std::vector<std::uint8_t> out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    std::uint8_t buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.insert(out.end(), buffer, buffer + n);
    if (pclose(p) != 0) out.clear();
    return out;
}

// ffmpeg's decode of the first audio stream of a file: floats, full scale 1.0,
// the stream's own channels.
std::vector<float> ffmpeg_decode(const std::string& path) {
    const auto bytes = run_output("ffmpeg -nostdin -loglevel error -i '" + path + "' -vn -map 0:a:0 -f f32le -");
    std::vector<float> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// mpg123's decode (16-bit, the stream's channels) as floats.
std::vector<float> mpg123_decode(const std::string& path) {
    const auto bytes = run_output("mpg123 -q --no-gapless -s '" + path + "'");
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        out[i] = static_cast<float>(v) / 32768.0f;
    }
    return out;
}

// SNR in dB of one channel of what the host played against one channel of a
// reference (times `gain`, saturated as 16-bit output is), over the sample frames from `skip` to the end of
// the shorter of the two.
double channel_snr(const std::vector<float>& ref, int ref_channels, int ref_channel,
                   const std::vector<std::int16_t>& ours, int our_channels, int our_channel, double gain,
                   std::size_t skip) {
    const std::size_t frames = std::min(ref.size() / static_cast<std::size_t>(ref_channels),
                                        ours.size() / static_cast<std::size_t>(our_channels));
    double signal = 0, noise = 0;
    for (std::size_t f = skip; f < frames; ++f) {
        // 16-bit output saturates where the float reference goes past full scale.
        const double r = std::clamp(
            ref[f * static_cast<std::size_t>(ref_channels) + static_cast<std::size_t>(ref_channel)] * gain * 32768.0,
            -32768.0, 32767.0);
        const double o = ours[f * static_cast<std::size_t>(our_channels) + static_cast<std::size_t>(our_channel)];
        signal += r * r;
        noise += (r - o) * (r - o);
    }
    if (signal == 0) return 0;
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// The payload bytes of a run of PES packets, and where each piece sits, so
// the elementary stream can be edited and put back in place.
struct Payloads {
    struct Piece {
        std::size_t packet, offset, length;
    };
    std::vector<std::uint8_t> stream;
    std::vector<Piece> pieces;
};

Payloads payloads(const std::vector<Packet>& packets, std::size_t substream_header) {
    Payloads p;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet& k = packets[i];
        std::size_t at = 6;
        if ((k[6] & 0xC0) == 0x80) {
            at = 9 + k[8];
        } else {  // MPEG-1 form: stuffing, buffer size, time stamps
            while (at < k.size() && k[at] == 0xFF) ++at;
            if ((k[at] & 0xC0) == 0x40) at += 2;
            at += (k[at] & 0xF0) == 0x20 ? 5 : (k[at] & 0xF0) == 0x30 ? 10 : 1;
        }
        at += substream_header;
        p.pieces.push_back({i, at, k.size() - at});
        p.stream.insert(p.stream.end(), k.begin() + static_cast<std::ptrdiff_t>(at), k.end());
    }
    return p;
}

void put_back(const Payloads& p, std::vector<Packet>& packets) {
    std::size_t at = 0;
    for (const auto& piece : p.pieces) {
        std::memcpy(packets[piece.packet].data() + piece.offset, p.stream.data() + at, piece.length);
        at += piece.length;
    }
}

// Packets of the given stream id and sub-stream (0 = none) from a program stream.
std::vector<Packet> packets_of(const std::vector<Packet>& all, std::uint8_t id, int substream) {
    std::vector<Packet> out;
    for (const Packet& k : all) {
        if (k[3] != id) continue;
        if (substream >= 0) {
            const std::size_t at = 9 + k[8];
            if (at >= k.size() || k[at] != substream) continue;
        }
        out.push_back(k);
    }
    return out;
}

// Raw elementary-stream bytes in chunks, as the splitter hands a raw file.
std::vector<Packet> chunks(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    std::vector<Packet> out;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + size)));
    return out;
}

chorus::test::Frame to_words(const std::uint8_t* b, std::size_t bytes) {
    chorus::test::Frame f(bytes / 2);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    return f;
}

// The AC-3 frames of an elementary stream, and a way to write edited ones back.
std::vector<chorus::test::Frame> ac3_frames(const std::vector<std::uint8_t>& es, std::vector<std::size_t>& offsets) {
    std::vector<chorus::test::Frame> frames;
    offsets.clear();
    for (std::size_t at = 0; at + 6 <= es.size();) {
        if (es[at] != 0x0B || es[at + 1] != 0x77) {
            ++at;
            continue;
        }
        const int words = chorus::FrameWords(es[at + 4] >> 6, es[at + 4] & 0x3F);
        const std::size_t bytes = 2 * static_cast<std::size_t>(words);
        if (words == 0 || at + bytes > es.size()) break;
        frames.push_back(to_words(es.data() + at, bytes));
        offsets.push_back(at);
        at += bytes;
    }
    return frames;
}

void write_ac3_frames(const std::vector<chorus::test::Frame>& frames, const std::vector<std::size_t>& offsets,
                      std::vector<std::uint8_t>& es) {
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t w = 0; w < frames[i].size(); ++w) {
            es[offsets[i] + 2 * w] = static_cast<std::uint8_t>(frames[i][w] >> 8);
            es[offsets[i] + 2 * w + 1] = static_cast<std::uint8_t>(frames[i][w]);
        }
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class RealDecoders : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The default search: the program folder, where the decoders are built.
        platform::set_library_search_path({});
        s_library = platform::Library::load("Sonora");
        ASSERT_NE(s_library, nullptr) << platform::last_library_error();
        s_open = s_library->function<SonoraOpenFn>("SONORA_Open");
        ASSERT_NE(s_open, nullptr);
        for (const char* name : {"CHORUS.DLL", "LAYERDEC.DLL"}) {
            auto decoder = platform::Library::load(name);
            ASSERT_NE(decoder, nullptr) << name << ": " << platform::last_library_error();
            ASSERT_EQ(decoder->path().find("doubles"), std::string::npos) << decoder->path();
        }
    }

    void SetUp() override {
        platform::settings().set(platform::Setting::WaveDevice, "capture");
        FakeSplitter::instance().bind(m_record);
    }

    void TearDown() override {
        m_driver.reset();
        FakeSplitter::instance().stop_feed();
        if (m_record.Close != nullptr) m_record.Close();
    }

    // Closes the host and zeroes the record, as the splitter does before it
    // opens the next one.
    void close() {
        m_record.Close();
        m_record.LastPtsMs = 0;
        m_record.EndOfInput = 0;
        m_record.DrainRequest = 0;
        m_record.Close = m_record.Reserved1 = m_record.Play = m_record.Pause = m_record.Reset = m_record.Reserved2 =
            nullptr;
        m_record.SetParam = nullptr;
        m_record.GetParam = nullptr;
    }

    void open(int type, int form = 1, int number = 0) {
        ASSERT_EQ(s_open(nullptr, &m_record), 0u);
        ASSERT_NE(m_record.Play, nullptr);
        EXPECT_EQ(m_record.SetParam(sonora::InputForm, &form), 0u);
        EXPECT_EQ(m_record.SetParam(sonora::StreamType, &type), 0u);
        EXPECT_EQ(m_record.SetParam(sonora::StreamNumber, &number), 0u);
    }

    // Plays the packets to the end of input and returns what was played and
    // the channel count it was played with. The capture device is driven only
    // once the host has written to it: a rate or channel change reopens the
    // output before the first write, and the device must not close under the
    // driver.
    std::vector<std::int16_t> play_to_end(std::vector<Packet> packets, int& channels) {
        FakeSplitter& splitter = FakeSplitter::instance();
        splitter.feed(std::move(packets), true);
        EXPECT_EQ(m_record.Play(), 0u);
        EXPECT_TRUE(sonoratest::wait_until([&] {
            std::int32_t backlog[2] = {0, 0};
            m_record.GetParam(sonora::OutputBacklog, backlog);
            return backlog[1] > 0 || !splitter.events().empty();
        }));
        m_driver = std::make_unique<sonoratest::CaptureDriver>();
        EXPECT_TRUE(splitter.wait_event(0)) << "no end of stream";
        m_driver.reset();
        platform::WaveCaptureDevice* device = platform::current_capture_device();
        if (device == nullptr) return {};
        channels = device->format().channels;
        m_rate = static_cast<int>(device->format().sample_rate);
        const auto bytes = device->captured();
        std::vector<std::int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    static inline std::unique_ptr<platform::Library> s_library;
    static inline SonoraOpenFn s_open = nullptr;
    AudioInterface m_record;
    std::unique_ptr<sonoratest::CaptureDriver> m_driver;
    int m_rate = 0;
};

// Chorus keeps its overlap and Layerdec its synthesis history from the
// stream before: the first frame is left out of every comparison.
constexpr std::size_t kSkipAc3 = 1536;
constexpr std::size_t kSkipMpeg = 1152;
// Layers I and II come out at the downmix gain of the multichannel extension.
constexpr double kLayer12Gain = 0.8761006569293416;

TEST_F(RealDecoders, Ac3ProgramStreamPlaysAsFfmpegDecodesIt) {
    const std::string path = fixture("streams/ps_mpeg2_ac3.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    auto packets = packets_of(sonoratest::audio_packets(sonoratest::read_file(path)), 0xBD, 0x80);
    ASSERT_FALSE(packets.empty());

    // As the stream stands: Chorus and ffmpeg both dither the bins that carry
    // no bits, each with its own noise.
    {
        const auto reference = ffmpeg_decode(path);
        ASSERT_FALSE(reference.empty());
        open(0);
        int channels = 0;
        const auto played = play_to_end(packets, channels);
        ASSERT_EQ(channels, 2);
        EXPECT_EQ(m_rate, 48000);
        EXPECT_EQ(played.size(), reference.size());
        for (int c = 0; c < 2; ++c) {
            const double snr = channel_snr(reference, 2, c, played, 2, c, 1.0, kSkipAc3);
            std::printf("[ SNR ] AC-3 program stream, dithered, channel %d: %.1f dB\n", c, snr);
            EXPECT_GT(snr, 40.0);
        }
        close();
        FakeSplitter::instance().bind(m_record);
    }

    // With the dither flags cleared in every block (the edited frames put
    // back where they were in the packets), both decoders are deterministic.
    Payloads p = payloads(packets, 4);
    std::vector<std::size_t> offsets;
    auto frames = chorus::test::WithoutDither(ac3_frames(p.stream, offsets));
    ASSERT_GT(frames.size(), 50u);
    write_ac3_frames(frames, offsets, p.stream);
    put_back(p, packets);
    const std::string edited = temp_file("nodither.ac3");
    write_file(edited, p.stream);
    const auto reference = ffmpeg_decode(edited);
    ASSERT_FALSE(reference.empty());
    open(0);
    int channels = 0;
    const auto played = play_to_end(packets, channels);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(played.size(), reference.size());
    for (int c = 0; c < 2; ++c) {
        const double snr = channel_snr(reference, 2, c, played, 2, c, 1.0, kSkipAc3);
        std::printf("[ SNR ] AC-3 program stream, no dither, channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0);
    }
}

// An AC-3 elementary stream (raw input) in the stream's byte order, and with
// every 16-bit word already swapped (Ac3ByteSwap 0): the same sound.
TEST_F(RealDecoders, Ac3ElementaryStreamPlaysInEitherByteOrder) {
    const std::string path = fixture("streams/es_audio.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto reference = ffmpeg_decode(path);
    ASSERT_FALSE(reference.empty());
    const auto stream = sonoratest::read_file(path);
    for (const std::int32_t byte_swap : {1, 0}) {
        SCOPED_TRACE(byte_swap);
        auto bytes = stream;
        if (byte_swap == 0)
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        FakeSplitter::instance().bind(m_record);
        open(0, 2);
        ASSERT_EQ(m_record.SetParam(sonora::Ac3ByteSwap, &byte_swap), 0u);
        int channels = 0;
        const auto played = play_to_end(chunks(bytes, 1500), channels);
        ASSERT_EQ(channels, 2);
        EXPECT_EQ(played.size(), reference.size());
        for (int c = 0; c < 2; ++c) {
            const double snr = channel_snr(reference, 2, c, played, 2, c, 1.0, kSkipAc3);
            std::printf("[ SNR ] AC-3 elementary stream, byte swap %d, channel %d: %.1f dB\n", byte_swap, c, snr);
            EXPECT_GT(snr, 60.0);
        }
        close();
    }
}

// A 5.1 title of a DVD: the host's default output is two channels, the
// matrix-surround compatible (Lt/Rt) downmix, which liba52 makes as its
// Dolby Surround output; line mode scales it so that it cannot overload, as
// liba52 adjusts its level.
TEST_F(RealDecoders, DvdSurroundTitlePlaysAsTheLiba52SurroundDownmix) {
    const std::string path = fixture("dvd/folder/VIDEO_TS/VTS_02_1.VOB");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    auto packets = packets_of(sonoratest::audio_packets(sonoratest::read_file(path)), 0xBD, 0x80);
    ASSERT_FALSE(packets.empty());
    Payloads p = payloads(packets, 4);
    std::vector<std::size_t> offsets;
    auto frames = chorus::test::WithoutDither(ac3_frames(p.stream, offsets));
    ASSERT_GT(frames.size(), 20u);
    write_ac3_frames(frames, offsets, p.stream);
    put_back(p, packets);

    int ref_channels = 0;
    const auto reference = chorus::test::DecodeLiba52(frames, A52_DOLBY | A52_ADJUST_LEVEL, ref_channels);
    ASSERT_EQ(ref_channels, 2);
    // In line mode the output follows the dialogue level, which liba52 leaves out.
    chorus::Ac3Core probe;
    std::vector<std::int16_t> scratch(chorus::kSamplesPerFrame * 6);
    probe.DecodeFrame(frames[0].data(), frames[0].size(), scratch.data(), chorus::Ac3Params{});
    ASSERT_EQ(probe.header().acmod, 7);
    ASSERT_EQ(probe.header().lfeon, 1);
    const int dialnorm = probe.header().dialnorm[0] == 0 ? 31 : probe.header().dialnorm[0];
    const double gain = std::pow(10.0, -(31 - dialnorm) / 20.0);

    open(0);
    int channels = 0;
    const auto played = play_to_end(packets, channels);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(played.size(), reference.size());
    for (int c = 0; c < 2; ++c) {
        const double snr = channel_snr(reference, 2, c, played, 2, c, gain, kSkipAc3);
        std::printf("[ SNR ] DVD 5.1 title as Lt/Rt, no dither, channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0);
    }
}

struct MpegCase {
    const char* name;
    const char* file;
    int form;  // 1 packets, 2 raw elementary stream
    int rate;
    double gain;  // of the decoder's output against the references
};

class RealMpegDecoder : public RealDecoders, public testing::WithParamInterface<MpegCase> {};

TEST_P(RealMpegDecoder, PlaysAsFfmpegAndMpg123DecodeIt) {
    const MpegCase& c = GetParam();
    const std::string path = fixture(c.file);
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto bytes = sonoratest::read_file(path);
    const auto packets = c.form == 2 ? chunks(bytes, 1000) : packets_of(sonoratest::audio_packets(bytes), 0xC0, -1);
    ASSERT_FALSE(packets.empty());
    std::string es = path;
    if (c.form != 2) {
        es = temp_file("mpeg.mp2");
        write_file(es, payloads(packets, 0).stream);
    }
    const auto by_ffmpeg = ffmpeg_decode(es);
    const auto by_mpg123 = mpg123_decode(es);
    ASSERT_FALSE(by_ffmpeg.empty());
    ASSERT_FALSE(by_mpg123.empty());

    open(1, c.form);
    int channels = 0;
    const auto played = play_to_end(packets, channels);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(m_rate, c.rate);
    EXPECT_EQ(played.size(), by_ffmpeg.size());
    for (int ch = 0; ch < 2; ++ch) {
        const double snr_ffmpeg = channel_snr(by_ffmpeg, 2, ch, played, 2, ch, c.gain, kSkipMpeg);
        const double snr_mpg123 = channel_snr(by_mpg123, 2, ch, played, 2, ch, c.gain, kSkipMpeg);
        std::printf("[ SNR ] %s channel %d: %.1f dB against ffmpeg, %.1f dB against mpg123\n", c.name, ch,
                    snr_ffmpeg, snr_mpg123);
        EXPECT_GT(snr_ffmpeg, 60.0);
        EXPECT_GT(snr_mpg123, 60.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RealMpegDecoder,
    testing::Values(MpegCase{"Layer II MPEG-2 program stream, 48 kHz", "streams/ps_mpeg2_mp2.mpg", 1, 48000, kLayer12Gain},
                    MpegCase{"Layer II MPEG-1 system stream, 44.1 kHz", "streams/ss_mpeg1_mp2.mpg", 1, 44100, kLayer12Gain},
                    MpegCase{"Layer II elementary stream, 44.1 kHz", "streams/es_audio.mp2", 2, 44100, kLayer12Gain},
                    MpegCase{"Layer III elementary stream, 48 kHz", "mpa/l3_lame_joint_48k_128.mp3", 2, 48000, 1.0}),
    [](const testing::TestParamInfo<MpegCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// MPEG-1 Layer I frames, 48 kHz stereo at 384 kbit/s (384 bytes, no CRC):
// the low 16 subbands of both channels carry allocations of 3 to 6 bits,
// scale factors and sample codes from a fixed pseudo-random sequence; the
// bits after the audio data are zero.
std::vector<std::uint8_t> layer1_stream(int frames) {
    std::vector<std::uint8_t> out;
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    for (int f = 0; f < frames; ++f) {
        std::vector<std::uint8_t> frame(384, 0);
        std::size_t bit = 0;
        auto put = [&](std::uint32_t value, int n) {
            for (int i = n - 1; i >= 0; --i, ++bit)
                if ((value >> i) & 1u) frame[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        };
        put(0xFFF, 12);  // sync
        put(1, 1);       // MPEG-1
        put(3, 2);       // Layer I
        put(1, 1);       // no CRC
        put(12, 4);      // 384 kbit/s
        put(1, 2);       // 48 kHz
        put(0, 2);       // no padding, private bit
        put(0, 8);       // stereo, no emphasis
        int alloc[2][32] = {};
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch) {
                alloc[ch][sb] = sb < 16 ? 2 + static_cast<int>(next(4)) : 0;  // 3..6 bits per sample
                put(static_cast<std::uint32_t>(alloc[ch][sb]), 4);
            }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < 2; ++ch)
                if (alloc[ch][sb] != 0) put(12 + next(20), 6);
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < 2; ++ch)
                    if (alloc[ch][sb] != 0) {
                        const int bits = alloc[ch][sb] + 1;
                        put(next((1u << bits) - 1), bits);  // all ones is not a sample code
                    }
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// PES packets of `payload` bytes each, cut anywhere in the frames, time
// stamped (from 1 s) as a stream of `kbps` kbit/s.
std::vector<Packet> mpeg_packets(const std::vector<std::uint8_t>& es, std::size_t payload, int kbps,
                                 std::uint8_t id = 0xC0) {
    std::vector<Packet> out;
    std::uint64_t pts = 90000;
    for (std::size_t at = 0; at < es.size(); at += payload, pts += payload * 8 * 90 / static_cast<std::size_t>(kbps)) {
        const std::vector<std::uint8_t> part(es.begin() + static_cast<std::ptrdiff_t>(at),
                                             es.begin() + static_cast<std::ptrdiff_t>(std::min(es.size(), at + payload)));
        out.push_back(sonoratest::pes_packet(id, pts, part));
    }
    return out;
}

// Layer I frames are decoded up to three per call: the host tells the
// decoder how many bytes each call holds, so every call decodes exactly the
// frames whose samples the host plays, also the one or two of a short group.
TEST_F(RealDecoders, LayerIFramesPlayAsMpg123DecodesThem) {
    const auto es = layer1_stream(100);  // 33 groups of three and one alone
    const std::string path = temp_file("layer1.mp1");
    write_file(path, es);
    const auto reference = mpg123_decode(path);
    ASSERT_EQ(reference.size(), 100u * 384 * 2);
    // Packets of 1000 bytes: groups are cut short where a frame is not all there yet.
    open(1);
    int channels = 0;
    const auto played = play_to_end(mpeg_packets(es, 1000, 384), channels);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(played.size(), reference.size());
    for (int ch = 0; ch < 2; ++ch) {
        const double snr = channel_snr(reference, 2, ch, played, 2, ch, kLayer12Gain, kSkipMpeg);
        std::printf("[ SNR ] Layer I channel %d: %.1f dB against mpg123\n", ch, snr);
        EXPECT_GT(snr, 60.0);
    }
}

// A stream whose Layer I frames give way to Layer II frames: a group of
// Layer I frames never takes in the first Layer II frame, so nothing is lost
// where the layer changes.
TEST_F(RealDecoders, LayerChangeInsideAGroupLosesNoFrame) {
    const std::string path = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto layer1 = layer1_stream(100);  // the last group holds one frame
    const auto layer2 = payloads(packets_of(sonoratest::audio_packets(sonoratest::read_file(path)), 0xC0, -1), 0).stream;
    const std::string path1 = temp_file("change1.mp1");
    const std::string path2 = temp_file("change2.mp2");
    write_file(path1, layer1);
    write_file(path2, layer2);
    const auto reference1 = mpg123_decode(path1);
    const auto reference2 = mpg123_decode(path2);
    ASSERT_EQ(reference1.size(), 100u * 384 * 2);
    ASSERT_FALSE(reference2.empty());
    std::vector<std::uint8_t> both = layer1;
    both.insert(both.end(), layer2.begin(), layer2.end());
    open(1);
    int channels = 0;
    const auto played = play_to_end(mpeg_packets(both, 1000, 384), channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(played.size(), reference1.size() + reference2.size());
    const std::vector<std::int16_t> first(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(reference1.size()));
    const std::vector<std::int16_t> second(played.begin() + static_cast<std::ptrdiff_t>(reference1.size()), played.end());
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_GT(channel_snr(reference1, 2, ch, first, 2, ch, kLayer12Gain, kSkipMpeg), 60.0);
        EXPECT_GT(channel_snr(reference2, 2, ch, second, 2, ch, kLayer12Gain, kSkipMpeg), 60.0);
    }
}

// A switch from a Layer III stream to a Layer II stream while playing: the
// decoder's Layer III state (which takes every frame as Layer III once it
// has seen one) is reset with the switch, and the new stream plays as
// mpg123 decodes it.
TEST_F(RealDecoders, SwitchFromLayerIIIToLayerIIPlaysTheNewStream) {
    const std::string path3 = fixture("mpa/l3_lame_joint_48k_128.mp3");
    const std::string path2 = fixture("streams/ps_mpeg2_mp2.mpg");
    if (path3.empty() || path2.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto layer2 = payloads(packets_of(sonoratest::audio_packets(sonoratest::read_file(path2)), 0xC0, -1), 0).stream;
    const std::string es2 = temp_file("switch.mp2");
    write_file(es2, layer2);
    const auto reference = mpg123_decode(es2);
    ASSERT_GT(reference.size(), 48000u * 2 * 2);
    // Both on one time line, in time stamp order as a multiplexer puts them.
    const auto a = mpeg_packets(sonoratest::read_file(path3), 1000, 128, 0xC0);
    const auto b = mpeg_packets(layer2, 1000, 224, 0xC1);
    std::vector<Packet> interleaved;
    for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        const bool take_a = j == b.size() || (i < a.size() && i * 1000 * 224 <= j * 1000 * 128);
        interleaved.push_back(take_a ? a[i++] : b[j++]);
    }
    // The first third comes before the switch (the host reads it all, and
    // drops the packets of the other stream); the rest after it.
    const auto cut = interleaved.begin() + static_cast<std::ptrdiff_t>(interleaved.size() / 3);
    open(1);
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(std::vector<Packet>(interleaved.begin(), cut), false);
    ASSERT_EQ(m_record.Play(), 0u);
    m_driver = std::make_unique<sonoratest::CaptureDriver>();
    ASSERT_TRUE(sonoratest::wait_until([&] {
        std::int32_t decoded = 0;
        m_record.GetParam(sonora::FramesDecoded, &decoded);
        return decoded >= 10;
    }));
    const std::int32_t one = 1;
    ASSERT_EQ(m_record.SetParam(sonora::StreamNumber, &one), 0u);
    splitter.wait_fed();
    splitter.feed(std::vector<Packet>(cut, interleaved.end()), true);
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    const auto bytes = device->captured();
    std::vector<std::int16_t> played(bytes.size() / 2);
    if (!played.empty()) std::memcpy(played.data(), bytes.data(), played.size() * 2);
    // The last second of both ends together.
    const std::size_t tail = 48000 * 2;
    ASSERT_GT(played.size(), tail);
    const std::vector<float> ref_tail(reference.end() - static_cast<std::ptrdiff_t>(tail), reference.end());
    const std::vector<std::int16_t> our_tail(played.end() - static_cast<std::ptrdiff_t>(tail), played.end());
    for (int ch = 0; ch < 2; ++ch) {
        const double snr = channel_snr(ref_tail, 2, ch, our_tail, 2, ch, kLayer12Gain, 0);
        std::printf("[ SNR ] Layer II after a switch from Layer III, channel %d: %.1f dB\n", ch, snr);
        EXPECT_GT(snr, 60.0);
    }
}

// Both decoders take the extra channel as a flag: any non-zero value adds
// one position (LFE, silent for a stereo stream), and the host plays the
// PCM with that many channels.
TEST_F(RealDecoders, ExtraChannelAddsOnePositionWhateverItsValue) {
    struct Case {
        const char* file;
        int type;
        std::uint8_t id;
        int substream;
        double gain;
        std::size_t skip;
    };
    for (const Case& c : {Case{"streams/ps_mpeg2_mp2.mpg", 1, 0xC0, -1, kLayer12Gain, kSkipMpeg},
                          Case{"streams/ps_mpeg2_ac3.mpg", 0, 0xBD, 0x80, 1.0, kSkipAc3}}) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file);
        if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
        const auto packets = packets_of(sonoratest::audio_packets(sonoratest::read_file(path)), c.id, c.substream);
        const auto reference = ffmpeg_decode(path);
        ASSERT_FALSE(reference.empty());
        FakeSplitter::instance().bind(m_record);
        open(c.type);
        const std::int32_t extra = 2;
        ASSERT_EQ(m_record.SetParam(sonora::ExtraChannel, &extra), 0u);
        int channels = 0;
        const auto played = play_to_end(packets, channels);
        ASSERT_EQ(channels, 3);
        EXPECT_EQ(played.size() / 3, reference.size() / 2);
        for (int ch = 0; ch < 2; ++ch) {
            const double snr = channel_snr(reference, 2, ch, played, 3, ch, c.gain, c.skip);
            EXPECT_GT(snr, 40.0) << "channel " << ch;
        }
        for (std::size_t i = 2; i < played.size(); i += 3) ASSERT_EQ(played[i], 0) << "frame " << i / 3;
        close();
    }
}

// Layer III goes through the output mode as Layers I and II do: with one
// output channel the decoder mixes the two stream channels into it and the
// host plays one channel. A 22.05 kHz stream also has half-length frames.
TEST_F(RealDecoders, LayerIIIInOneChannelIsTheMixOfBoth) {
    const std::string path = fixture("mpa/l3_lame_joint_22k_64.mp3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto stereo = ffmpeg_decode(path);
    ASSERT_FALSE(stereo.empty());
    std::vector<float> reference(stereo.size() / 2);
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    open(1, 2);
    const std::int32_t mono = 1;
    ASSERT_EQ(m_record.SetParam(sonora::OutputMode, &mono), 0u);
    int channels = 0;
    const auto played = play_to_end(chunks(sonoratest::read_file(path), 700), channels);
    ASSERT_EQ(channels, 1);
    EXPECT_EQ(m_rate, 22050);
    EXPECT_EQ(played.size(), reference.size());
    const double snr = channel_snr(reference, 1, 0, played, 1, 0, 1.0, 576);
    std::printf("[ SNR ] Layer III 22.05 kHz mixed to one channel: %.1f dB against ffmpeg\n", snr);
    EXPECT_GT(snr, 60.0);
}

}  // namespace
