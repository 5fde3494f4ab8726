#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "FakeSplitter.h"
#include "Library.h"
#include "Sonora.h"
#include "WaveOut.h"

// The audio host as the splitter drives it: loaded by name, opened with a
// record whose callbacks a fake splitter serves, playing into the capture
// device (or the null device where the output is reopened).
namespace {

using namespace std::chrono_literals;
using sonoratest::FakeSplitter;
using sonoratest::Packet;

constexpr int kRate = 48000;

std::string temp_folder() {
    static const std::string folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("sonora-host-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

bool run(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// 16-bit stereo samples: a ramp that shows any lost, repeated or moved frame.
std::vector<std::int16_t> ramp(int frames, int seed) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        s[f * 2] = static_cast<std::int16_t>(f * 3 + seed);
        s[f * 2 + 1] = static_cast<std::int16_t>(-f * 5 - seed);
    }
    return s;
}

// LPCM packets of 500 stereo frames each (10.4 ms), time stamps from first_ms.
std::vector<Packet> lpcm_stream(const std::vector<std::int16_t>& samples, std::uint64_t first_ms, int number = 0) {
    std::vector<Packet> packets;
    const std::size_t per_packet = 1000;
    for (std::size_t at = 0, i = 0; at < samples.size(); at += per_packet, ++i) {
        const std::size_t n = std::min(per_packet, samples.size() - at);
        const std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                             samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        packets.push_back(sonoratest::lpcm_packet(number, first_ms * 90 + i * 1875 / 2, part, 2));
    }
    return packets;
}

std::vector<std::uint8_t> as_bytes(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

class Host : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::set_library_search_path({platform::program_folder() + "/sonora-doubles"});
        s_library = platform::Library::load("Sonora");
        ASSERT_NE(s_library, nullptr) << platform::last_library_error();
        s_open = s_library->function<SonoraOpenFn>("SONORA_Open");
        ASSERT_NE(s_open, nullptr);
    }

    void SetUp() override {
        setenv("ORVEX_WAVE_DEVICE", "capture", 1);
        FakeSplitter::instance().bind(m_record);
    }

    void TearDown() override {
        m_driver.reset();
        FakeSplitter::instance().stop_feed();
        if (m_record.Close != nullptr) m_record.Close();
    }

    // Opens the host and selects the stream as the splitter does.
    void open(int type, int number = 0, int form = 1) {
        ASSERT_EQ(s_open(nullptr, &m_record), 0u);
        ASSERT_NE(m_record.Play, nullptr);
        EXPECT_EQ(m_record.SetParam(sonora::InputForm, &form), 0u);
        EXPECT_EQ(m_record.SetParam(sonora::StreamType, &type), 0u);
        EXPECT_EQ(m_record.SetParam(sonora::StreamNumber, &number), 0u);
    }

    // The record as the splitter allocates it: zeroed.
    void clear_record() {
        m_record.LastPtsMs = 0;
        m_record.EndOfInput = 0;
        m_record.DrainRequest = 0;
        m_record.Close = m_record.Reserved1 = m_record.Play = m_record.Pause = m_record.Reset = m_record.Reserved2 =
            nullptr;
        m_record.SetParam = nullptr;
        m_record.GetParam = nullptr;
    }

    void drive() { m_driver = std::make_unique<sonoratest::CaptureDriver>(); }

    std::vector<std::uint8_t> captured() {
        platform::WaveCaptureDevice* device = platform::current_capture_device();
        if (device == nullptr) return {};
        const auto bytes = device->captured();
        std::vector<std::uint8_t> out(bytes.size());
        if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }

    bool wait_captured(std::size_t bytes) {
        for (int i = 0; i < 5000; ++i) {
            if (captured().size() >= bytes) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Plays a whole stream to its end and returns what was played.
    std::vector<std::uint8_t> play_to_end(std::vector<Packet> packets) {
        FakeSplitter::instance().feed(std::move(packets), true);
        EXPECT_EQ(m_record.Play(), 0u);
        drive();
        EXPECT_TRUE(FakeSplitter::instance().wait_event(0)) << "no end of stream";
        m_driver.reset();
        return captured();
    }

    static inline std::unique_ptr<platform::Library> s_library;
    static inline SonoraOpenFn s_open = nullptr;
    AudioInterface m_record;
    std::unique_ptr<sonoratest::CaptureDriver> m_driver;
};

TEST_F(Host, LpcmVobsPlayAsFfmpegDecodesThem) {
    struct Case {
        const char* name;
        std::string source;  // ffmpeg input making the VOB; empty for the mplex fixture
        std::string format;  // ffmpeg output options of the LPCM
        int channels;        // of the stream
        bool khz96;
    };
    auto tones = [](int rate, const char* seconds) {
        return "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*523*t)|0.3*sin(2*PI*784*t)+0.1*sin(2*PI*50*t):s=" +
               std::to_string(rate) + ":d=" + seconds + "\"";
    };
    const std::string sine = "-f lavfi -i \"sine=frequency=300:sample_rate=48000:duration=0.5\"";
    std::vector<Case> cases = {
        {"16-bit 48 kHz stereo", tones(48000, "1"), "-sample_fmt s16", 2, false},
        {"24-bit 48 kHz stereo", tones(48000, "1"), "-sample_fmt s32", 2, false},
        {"16-bit 96 kHz stereo", tones(96000, "0.5"), "-sample_fmt s16", 2, true},
        {"24-bit 96 kHz stereo", tones(96000, "0.5"), "-sample_fmt s32", 2, true},
        {"16-bit 48 kHz mono", sine, "-sample_fmt s16", 1, false},
        {"24-bit 48 kHz 5.1", sine, "-ac 6 -sample_fmt s32", 6, false},
        {"100 ms, shorter than two output buffers", tones(48000, "0.1"), "-sample_fmt s16", 2, false},
    };
    // ffmpeg makes every VOB in one run and decodes them all in another.
    std::string make = "ffmpeg -nostdin -y";
    std::string decode = "ffmpeg -nostdin -y";
    std::string outputs;
    std::vector<std::string> vobs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        vobs.push_back(temp_folder() + "/lpcm" + std::to_string(i) + ".vob");
        make += " " + cases[i].source;
        outputs += " -map " + std::to_string(i) + ":a " + cases[i].format + " -c:a pcm_dvd -f vob " + vobs[i];
    }
    ASSERT_TRUE(run(make + outputs));
    const char* fixtures = std::getenv("ORVEX_FIXTURES");
    if (fixtures != nullptr && std::filesystem::exists(std::string(fixtures) + "/streams/ps_mpeg2_lpcm.vob")) {
        cases.push_back({"mplex 16-bit 48 kHz stereo", "", "", 2, false});
        vobs.push_back(std::string(fixtures) + "/streams/ps_mpeg2_lpcm.vob");
    }
    outputs.clear();
    for (std::size_t i = 0; i < vobs.size(); ++i) {
        decode += " -i " + vobs[i];
        outputs += " -map " + std::to_string(i) + ":a:0 -f s16le -acodec pcm_s16le " + temp_folder() + "/ref" +
                   std::to_string(i) + ".raw";
    }
    ASSERT_TRUE(run(decode + outputs));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto decoded = sonoratest::read_file(temp_folder() + "/ref" + std::to_string(i) + ".raw");
        // What the host plays: two channels at 48 kHz.
        std::vector<std::uint8_t> expected;
        const std::size_t frame_bytes = static_cast<std::size_t>(c.channels) * 2;
        for (std::size_t f = 0; f + frame_bytes <= decoded.size(); f += frame_bytes) {
            if (c.khz96 && (f / frame_bytes) % 2 == 1) continue;
            const std::uint8_t* s = decoded.data() + f;
            const std::size_t right = c.channels == 1 ? 0 : 2;
            for (std::size_t k : {std::size_t{0}, std::size_t{1}, right, right + 1}) expected.push_back(s[k]);
        }
        ASSERT_FALSE(expected.empty());

        FakeSplitter::instance().bind(m_record);
        open(2);
        const auto played = play_to_end(sonoratest::audio_packets(sonoratest::read_file(vobs[i])));
        ASSERT_EQ(played.size(), expected.size());
        EXPECT_TRUE(played == expected);
        EXPECT_EQ(m_record.EndOfInput, 0);
        const auto events = FakeSplitter::instance().events();
        EXPECT_EQ(std::count(events.begin(), events.end(), 0), 1);
        m_record.Close();
        clear_record();
    }
}

TEST_F(Host, ClockIsTheFirstTimeStampPlusPlayedTimePast90Seconds) {
    open(2);
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    device->keep_captured(false);
    const int frames = 93 * kRate;
    FakeSplitter::instance().feed(lpcm_stream(std::vector<std::int16_t>(static_cast<std::size_t>(frames) * 2, 7), 5000),
                                  false);
    ASSERT_EQ(m_record.Play(), 0u);
    EXPECT_TRUE(FakeSplitter::instance().wait_clock(5000));  // the base, when output starts
    constexpr std::uint64_t kBuffer = 4608;
    std::uint64_t played = 0;
    while (played + kBuffer <= static_cast<std::uint64_t>(frames) - 4 * kBuffer) {
        // One whole buffer at a time, so that every clock report falls on a
        // buffer boundary.
        std::uint64_t step = 0;
        for (int tries = 0; step < kBuffer && tries < 20000; ++tries) {
            step += device->advance(kBuffer - step);
            if (step < kBuffer) std::this_thread::sleep_for(100us);
        }
        device->wait_callbacks();
        ASSERT_EQ(step, kBuffer) << "the host stopped writing after " << played << " frames";
        played += step;
        if ((played / kBuffer) % 6 == 0) {
            const auto expected = static_cast<std::uint32_t>(5000 + played * 1000 / kRate);
            ASSERT_TRUE(FakeSplitter::instance().wait_clock(expected)) << "no clock " << expected;
        }
    }
    EXPECT_GT(played, 90u * kRate);
}

TEST_F(Host, DrainMovesTheClockToTheNextSegmentWhereTheOldDataEnds) {
    open(2);
    const auto a = ramp(kRate, 11);       // 1 s from 1000 ms
    const auto b = ramp(kRate / 2, 900);  // 0.5 s from 50000 ms
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(lpcm_stream(a, 1000), false);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    splitter.wait_fed();
    m_record.DrainRequest = 1;
    ASSERT_TRUE(splitter.wait_event(4));
    EXPECT_EQ(m_record.DrainRequest, 0);
    splitter.feed(lpcm_stream(b, 50000), true);
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    auto expected = as_bytes(a);
    const auto tail = as_bytes(b);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(captured() == expected);
    // Everything played: the new base plus the new segment's length.
    EXPECT_TRUE(splitter.wait_clock(50500));
}

TEST_F(Host, PauseAndPlayLoseNothing) {
    open(2);
    const auto pcm = ramp(kRate, 3);
    FakeSplitter::instance().feed(lpcm_stream(pcm, 1000), true);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    ASSERT_TRUE(wait_captured(kRate / 4 * 4));
    ASSERT_EQ(m_record.Pause(), 0u);
    const std::size_t paused_at = captured().size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(captured().size(), paused_at);
    ASSERT_EQ(m_record.Play(), 0u);
    ASSERT_TRUE(FakeSplitter::instance().wait_event(0));
    m_driver.reset();
    EXPECT_TRUE(captured() == as_bytes(pcm));
}

TEST_F(Host, ResetThenPlayStartsTheNextStreamAfresh) {
    open(2);
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(lpcm_stream(ramp(kRate, 1), 1000), false);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    ASSERT_TRUE(wait_captured(kRate / 5 * 4));
    ASSERT_EQ(m_record.Reset(), 0u);
    // The splitter's own reset: ring emptied, time fields zeroed.
    splitter.stop_feed();
    splitter.clear_ring();
    m_record.LastPtsMs = 0;
    const std::size_t before = captured().size();
    const auto next = ramp(kRate / 3, 77);
    splitter.feed(lpcm_stream(next, 30000), true);
    ASSERT_EQ(m_record.Play(), 0u);
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    const auto all = captured();
    ASSERT_GE(all.size(), before);
    EXPECT_TRUE(std::vector<std::uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()) ==
                as_bytes(next));
    EXPECT_TRUE(splitter.wait_clock(30000));  // the new base, reported when output restarts
}

TEST_F(Host, StreamSwitchPlaysTheOldStreamOutThenOnlyTheNewOne) {
    open(2, 0);
    const std::vector<std::int16_t> first(static_cast<std::size_t>(kRate) * 2 * 2, 1000);
    const std::vector<std::int16_t> second(first.size(), -2000);
    const auto a = lpcm_stream(first, 1000, 0);
    const auto b = lpcm_stream(second, 1000, 1);
    std::vector<Packet> interleaved;
    for (std::size_t i = 0; i < a.size(); ++i) {
        interleaved.push_back(a[i]);
        interleaved.push_back(b[i]);
    }
    // The first half comes before the switch, the rest after it: what the
    // host read of the new stream before the switch it has dropped, and on
    // a slow machine it may have read all of the first half by then.
    const auto half = interleaved.begin() + static_cast<std::ptrdiff_t>(interleaved.size() / 2);
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(std::vector<Packet>(interleaved.begin(), half), false);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    ASSERT_TRUE(wait_captured(kRate / 2 * 4));
    const int one = 1;
    ASSERT_EQ(m_record.SetParam(sonora::StreamNumber, &one), 0u);
    splitter.wait_fed();
    splitter.feed(std::vector<Packet>(half, interleaved.end()), true);
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    const auto bytes = captured();
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    std::size_t old_run = 0;
    while (old_run < s.size() && s[old_run] == 1000) ++old_run;
    EXPECT_GE(old_run, static_cast<std::size_t>(kRate));  // 0.5 s of stereo at least
    ASSERT_LT(old_run, s.size());
    for (std::size_t i = old_run; i < s.size(); ++i) ASSERT_EQ(s[i], -2000) << "sample " << i;
}

TEST_F(Host, LargePacketsAreNotCutByTheInputRing) {
    open(2);
    // Mono packets of 60000 bytes become 120000 bytes of stereo: more than
    // the whole 64 KiB input ring, so they go in as the decoder makes room.
    std::vector<Packet> packets;
    std::vector<std::uint8_t> expected;
    for (int p = 0; p < 3; ++p) {
        std::vector<std::int16_t> mono(30000);
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::int16_t>(i * 7 + p * 1000);
        packets.push_back(sonoratest::lpcm_packet(0, 90000 + static_cast<std::uint64_t>(p) * 56250, mono, 1));
        for (std::int16_t v : mono) {
            const auto u = static_cast<std::uint16_t>(v);
            for (int c = 0; c < 2; ++c) {
                expected.push_back(static_cast<std::uint8_t>(u & 0xFF));
                expected.push_back(static_cast<std::uint8_t>(u >> 8));
            }
        }
    }
    const auto played = play_to_end(packets);
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected);
}

// Fake AC-3 frames of 128 bytes (48 kHz, 32 kbit/s) for the decoder double:
// word 3 carries the marker the double writes into every sample.
std::vector<std::uint8_t> ac3_frame(std::uint16_t marker) {
    std::vector<std::uint8_t> f(128, 0x5A);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[4] = 0x00;  // 48 kHz, frame size code 0
    f[5] = 0x40;  // bit-stream id 8
    f[6] = static_cast<std::uint8_t>(marker >> 8);
    f[7] = static_cast<std::uint8_t>(marker);
    return f;
}

std::vector<Packet> ac3_stream(const std::vector<std::uint16_t>& markers, const std::vector<std::uint8_t>& lead) {
    std::vector<Packet> packets;
    std::vector<std::uint8_t> payload;
    auto begin_payload = [&payload] {
        payload.clear();
        for (std::uint8_t b : {0x80, 4, 0, 1}) payload.push_back(b);  // sub-stream header
    };
    begin_payload();
    for (std::uint8_t b : lead) payload.push_back(b);
    std::uint64_t pts = 90000;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        for (std::uint8_t b : ac3_frame(markers[i])) payload.push_back(b);
        if (i % 4 == 3 || i + 1 == markers.size()) {
            packets.push_back(sonoratest::pes_packet(0xBD, pts, payload));
            pts += 4 * 2880;
            begin_payload();
        }
    }
    return packets;
}

TEST_F(Host, Ac3FramesReachTheDecoderSwappedAndFailedFramesPlayAsSilence) {
    open(0);
    std::vector<std::uint16_t> markers;
    for (std::uint16_t m = 1; m <= 14; ++m) markers.push_back(m == 4 ? 0x7FFF : m * 100);
    // Bytes that are no sync point come first and are stepped over.
    const auto played = play_to_end(ac3_stream(markers, {0x0B, 0x12, 0x77, 0x99}));
    std::vector<std::int16_t> expected;
    for (std::uint16_t m : markers) expected.insert(expected.end(), 1536 * 2, m == 0x7FFF ? 0 : static_cast<std::int16_t>(m));
    EXPECT_EQ(played.size(), expected.size() * 2);
    EXPECT_TRUE(played == as_bytes(expected));
}

TEST_F(Host, DecoderLibrariesAreNotUnloadedUnderARunningDecode) {
    open(0);
    // The first frame decodes slowly; the double aborts if it is destroyed meanwhile.
    FakeSplitter::instance().feed(ac3_stream({0x5EE0, 1, 2, 3}, {}), false);
    ASSERT_EQ(m_record.Play(), 0u);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(m_record.Reset(), 0u);
    ASSERT_EQ(m_record.Play(), 0u);  // reloads both decoder libraries
    ASSERT_EQ(m_record.Reset(), 0u);
}

// MPEG-1 Layer II frames at 192 kbit/s for the decoder double: 576 bytes at
// 48 kHz, 626 at 44.1 kHz; bytes 4-5 carry the marker.
std::vector<std::uint8_t> mp2_frame(bool khz48, std::uint16_t marker) {
    std::vector<std::uint8_t> f(khz48 ? 576 : 626, 0x11);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = khz48 ? 0xA4 : 0xA0;
    f[3] = 0x00;
    f[4] = static_cast<std::uint8_t>(marker >> 8);
    f[5] = static_cast<std::uint8_t>(marker);
    return f;
}

TEST_F(Host, RateChangePlaysTheOldRateOutAndTheClockCarriesOn) {
    // The output is reopened here, so it plays on the null device in real time.
    setenv("ORVEX_WAVE_DEVICE", "null", 1);
    open(1);
    std::vector<Packet> packets;
    std::uint64_t pts = 2000 * 90;
    for (int i = 0; i < 40; ++i) {
        const bool khz48 = i < 30;
        packets.push_back(sonoratest::pes_packet(0xC0, pts, mp2_frame(khz48, static_cast<std::uint16_t>(i + 1))));
        pts += khz48 ? 2160 : 2351;
    }
    FakeSplitter::instance().feed(packets, true);
    ASSERT_EQ(m_record.Play(), 0u);
    // While the old rate plays out (most of a second) the host stays
    // responsive: its lock is not held across the wait.
    auto slowest = 0ms;
    for (int i = 0; i < 2000 && FakeSplitter::instance().events().empty(); ++i) {
        std::int32_t decoded = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_record.GetParam(sonora::FramesDecoded, &decoded), 0u);
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_LT(slowest.count(), 300);
    ASSERT_TRUE(FakeSplitter::instance().wait_event(0));
    // 30 frames of 1152 samples at 48 kHz (720 ms), then 10 at 44.1 kHz (261 ms).
    EXPECT_TRUE(FakeSplitter::instance().wait_clock(2000 + 720 + 261, 1000));
}

// An output mode change that arrives while a frame decodes: that frame was
// decoded with two channels and goes to the two-channel output; the output
// is reopened for one channel after it, and every later frame comes out
// with one channel, whole.
TEST_F(Host, OutputModeChangeDuringADecodeKeepsEachFrameInItsOwnLayout) {
    open(1);
    std::vector<Packet> packets;
    std::uint64_t pts = 1000 * 90;
    for (std::uint16_t marker : {std::uint16_t{0x5EE0}, std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3},
                                 std::uint16_t{4}, std::uint16_t{5}, std::uint16_t{6}}) {
        packets.push_back(sonoratest::pes_packet(0xC0, pts, mp2_frame(true, marker)));
        pts += 2160;
    }
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(packets, true);
    ASSERT_EQ(m_record.Play(), 0u);
    std::this_thread::sleep_for(100ms);  // inside the slow first decode
    const std::int32_t mono = 1;
    ASSERT_EQ(m_record.SetParam(sonora::OutputMode, &mono), 0u);
    // The capture device is reopened for one channel before anything is
    // written to it: drive it only once the host writes there.
    for (int i = 0; i < 5000; ++i) {
        std::int32_t decoded = 0;
        m_record.GetParam(sonora::FramesDecoded, &decoded);
        if (decoded >= 2) break;
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);
    drive();
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->format().channels, 1);
    const auto bytes = captured();
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    // The slow frame is not here when it went to the old output; when the
    // change came before its decode began, it is here whole, in one channel.
    std::vector<std::int16_t> expected;
    if (!s.empty() && s[0] == 0x5EE0) expected.insert(expected.end(), 1152, 0x5EE0);
    for (std::int16_t m = 1; m <= 6; ++m) expected.insert(expected.end(), 1152, m);
    EXPECT_TRUE(s == expected) << s.size() << " samples";
}

TEST_F(Host, OpenLeavesNothingHalfMadeAndOpensOnce) {
    EXPECT_EQ(s_open(nullptr, nullptr), sonora::kFailed);
    AudioInterface no_callbacks;
    EXPECT_EQ(s_open(nullptr, &no_callbacks), sonora::kFailed);
    EXPECT_EQ(no_callbacks.Play, nullptr);
    {
        // The capture device is taken: the output cannot open.
        auto held = platform::open_wave_device("capture", {}, [](platform::WaveBuffer&, platform::WaveDone) {});
        ASSERT_EQ(held.result, platform::WaveResult::Ok);
        EXPECT_EQ(s_open(nullptr, &m_record), sonora::kOutputFailed);
        EXPECT_EQ(m_record.Play, nullptr);
    }
    ASSERT_EQ(s_open(nullptr, &m_record), 0u);
    ASSERT_NE(m_record.Close, nullptr);
    AudioInterface second;
    EXPECT_EQ(s_open(nullptr, &second), 0u);
    EXPECT_EQ(second.Play, nullptr);
}

TEST_F(Host, Parameters) {
    open(0);
    std::int32_t target = 77;
    EXPECT_EQ(m_record.GetParam(0, &target), 0u);
    EXPECT_EQ(target, 77);
    EXPECT_EQ(m_record.GetParam(sonora::InputForm, &target), sonora::kUnknownParam);
    EXPECT_EQ(m_record.SetParam(0, &target), sonora::kUnknownParam);
    EXPECT_EQ(m_record.SetParam(99, &target), sonora::kUnknownParam);
    for (std::int32_t ignored : {0, 8}) EXPECT_EQ(m_record.SetParam(sonora::OutputMode, &ignored), 0u);
    EXPECT_EQ(m_record.GetParam(sonora::OutputMode, &target), 0u);
    EXPECT_EQ(target, 2);
    const std::int32_t mono = 1;
    EXPECT_EQ(m_record.SetParam(sonora::OutputMode, &mono), 0u);
    EXPECT_EQ(m_record.GetParam(sonora::OutputMode, &target), 0u);
    EXPECT_EQ(target, 1);
    // AC-3 settings go to the decoder and come back from it.
    const std::int32_t compression = 3;
    EXPECT_EQ(m_record.SetParam(8, &compression), 0u);
    EXPECT_EQ(m_record.GetParam(8, &target), 0u);
    EXPECT_EQ(target, 3);
    std::int32_t backlog[2] = {-1, -1};
    EXPECT_EQ(m_record.GetParam(sonora::OutputBacklog, backlog), 0u);
    EXPECT_EQ(backlog[0], 0);
    EXPECT_EQ(backlog[1], 0);
    EXPECT_EQ(m_record.SetParam(sonora::ReopenCodec, nullptr), 0u);
    EXPECT_EQ(m_record.Reserved1(), 0u);
    EXPECT_EQ(m_record.Reserved2(), 0u);
    EXPECT_EQ(m_record.Play(), 0u);
    EXPECT_EQ(m_record.Play(), 0u);
    EXPECT_EQ(m_record.Pause(), 0u);
    EXPECT_EQ(m_record.Reset(), 0u);
    EXPECT_EQ(m_record.Play(), 0u);  // from Stopped: decoders reloaded, the MPEG decoder reset
    auto close = m_record.Close;
    auto play = m_record.Play;
    m_record.Close = nullptr;
    close();
    EXPECT_EQ(play(), 0u);  // no instance: nothing happens
}

}  // namespace
