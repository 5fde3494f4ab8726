#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "HostFixture.h"

// What the audio host plays: formats, the clock, pause, reset, drain,
// stream and rate changes, decoder settings and parameters.
namespace {

using namespace std::chrono_literals;
using namespace hosttest;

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
        ASSERT_TRUE(sonoratest::wait_until([&] {
            step += device->advance(kBuffer - step);
            return step == kBuffer;
        })) << "the host stopped writing after " << played << " frames";
        device->wait_callbacks();
        played += step;
        if ((played / kBuffer) % 6 == 0) {
            const auto expected = static_cast<std::uint32_t>(5000 + played * 1000 / kRate);
            ASSERT_TRUE(FakeSplitter::instance().wait_clock(expected)) << "no clock " << expected;
        }
    }
    EXPECT_GT(played, 90u * kRate);
}

TEST_F(Host, DrainMovesTheClockToTheNextSegmentWhereTheOldDataEnds) {
    // The same with a splitter that does not signal its audio key: the
    // host's waits for it are bounded.
    for (const bool signals : {true, false}) {
        SCOPED_TRACE(signals ? "splitter signals" : "splitter without signals");
        FakeSplitter& splitter = FakeSplitter::instance();
        splitter.bind(m_record);
        splitter.set_signals(signals);
        open(2);
        const auto a = ramp(kRate, 11);       // 1 s from 1000 ms
        const auto b = ramp(kRate / 2, 900);  // 0.5 s from 50000 ms
        splitter.feed(lpcm_stream(a, 1000), false);
        ASSERT_EQ(m_record.Play(), 0u);
        drive();
        splitter.wait_fed();
        splitter.request_drain();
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
        m_record.Close();
        clear_record();
    }
}

TEST_F(Host, PauseAndPlayLoseNothing) {
    open(2);
    const auto pcm = ramp(kRate, 3);
    FakeSplitter::instance().feed(lpcm_stream(pcm, 1000), true);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
    ASSERT_TRUE(wait_captured(kRate / 4 * 4));
    ASSERT_EQ(m_record.Pause(), 0u);
    m_driver.reset();
    // Paused, the device plays nothing however far it is driven.
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    const std::size_t paused_at = captured().size();
    EXPECT_EQ(device->advance(kRate), 0u);
    EXPECT_EQ(captured().size(), paused_at);
    ASSERT_EQ(m_record.Play(), 0u);
    drive();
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

// The splitter's input ends inside a packet: those bytes never form one,
// and the stream ends after what came before them has played.
TEST_F(Host, AStreamEndingInsideAPacketEndsAfterItsWholePackets) {
    for (const bool signals : {true, false}) {
        SCOPED_TRACE(signals ? "splitter signals" : "splitter without signals");
        FakeSplitter& splitter = FakeSplitter::instance();
        splitter.bind(m_record);
        splitter.set_signals(signals);
        open(2);
        const auto pcm = ramp(kRate / 2, 9);
        auto packets = lpcm_stream(pcm, 1000);
        Packet cut = lpcm_stream(ramp(1000, 3), 2000).front();
        cut.resize(cut.size() / 2);
        packets.push_back(cut);
        const auto played = play_to_end(packets);
        EXPECT_TRUE(played == as_bytes(pcm)) << played.size() << " bytes played";
        EXPECT_EQ(m_record.EndOfInput, 0);
        m_record.Close();
        clear_record();
    }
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
    // The double aborts if it is destroyed while a decode runs.
    DecoderHold chorus("CHORUS.DLL");
    chorus.hold();
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(ac3_stream({1, 2, 3, 4}, {}), false);
    ASSERT_EQ(m_record.Play(), 0u);
    ASSERT_TRUE(chorus.wait_held());
    ASSERT_EQ(m_record.Reset(), 0u);
    ASSERT_EQ(m_record.Play(), 0u);  // the next stream gets both decoder libraries afresh
    chorus.release();
    splitter.wait_fed();
    splitter.clear_ring();
    splitter.feed(ac3_stream({5, 6, 7, 8}, {}), false);
    EXPECT_TRUE(sonoratest::wait_until([&] { return frames_decoded() >= 4; }));
    ASSERT_EQ(m_record.Reset(), 0u);
}

TEST_F(Host, RateChangePlaysTheOldRateOutAndTheClockCarriesOn) {
    open(1);
    std::vector<Packet> packets;
    std::uint64_t pts = 2000 * 90;
    for (int i = 0; i < 40; ++i) {
        const bool khz48 = i < 30;
        packets.push_back(sonoratest::pes_packet(0xC0, pts, mp2_frame(khz48, static_cast<std::uint16_t>(i + 1))));
        pts += khz48 ? 2160 : 2351;
    }
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(packets, true);
    ASSERT_EQ(m_record.Play(), 0u);
    // 30 frames of 1152 samples at 48 kHz (720 ms) fill seven buffers and a
    // half; the rate change plays them out, the tail too, before the output
    // is reopened. The device is not played yet, so the host waits there,
    // holding no lock that the splitter's calls need.
    ASSERT_TRUE(sonoratest::wait_until([&] { return backlog()[1] == 8; }));
    sonoratest::LockProbe probe([this] { frames_decoded(); });
    EXPECT_TRUE(probe.returns_within(5s));
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->advance(30 * 1152), 30u * 1152);  // the device may close once it has played
    // The frame after the change is decoded once the output has been reopened
    // at 44.1 kHz: drive that one from then on.
    ASSERT_TRUE(sonoratest::wait_until([&] { return frames_decoded() >= 32; }));
    drive();
    ASSERT_TRUE(splitter.wait_event(0));
    // Then 10 frames at 44.1 kHz (261 ms) on top of the 720 ms.
    EXPECT_TRUE(splitter.wait_clock(2000 + 720 + 261));
}

// An output mode change that arrives while a frame decodes: that frame was
// decoded with two channels and goes to the two-channel output; the output
// is reopened for one channel after it, and every later frame comes out
// with one channel, whole.
TEST_F(Host, OutputModeChangeDuringADecodeKeepsEachFrameInItsOwnLayout) {
    open(1);
    DecoderHold layerdec("LAYERDEC.DLL");
    layerdec.hold();
    std::vector<Packet> packets;
    std::uint64_t pts = 1000 * 90;
    for (std::uint16_t marker = 1; marker <= 7; ++marker) {
        packets.push_back(sonoratest::pes_packet(0xC0, pts, mp2_frame(true, marker)));
        pts += 2160;
    }
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(packets, true);
    ASSERT_EQ(m_record.Play(), 0u);
    ASSERT_TRUE(layerdec.wait_held());  // inside the first decode
    const std::int32_t mono = 1;
    ASSERT_EQ(m_record.SetParam(sonora::OutputMode, &mono), 0u);
    layerdec.release();
    // The frames after the first are decoded once the output has been
    // reopened for one channel: drive the device only then (it must not
    // close under the driver).
    ASSERT_TRUE(sonoratest::wait_until([&] { return frames_decoded() >= 7; }));
    drive();
    ASSERT_TRUE(splitter.wait_event(0));
    m_driver.reset();
    platform::WaveCaptureDevice* device = platform::current_capture_device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->format().channels, 1);
    const auto bytes = captured();
    std::vector<std::int16_t> s(bytes.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    // The first frame went to the two-channel output, which was never played.
    std::vector<std::int16_t> expected;
    for (std::int16_t m = 2; m <= 7; ++m) expected.insert(expected.end(), 1152, m);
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
    EXPECT_EQ(m_record.SetParam(AudioParam::Ac3Compression, &compression), 0u);
    EXPECT_EQ(m_record.GetParam(AudioParam::Ac3Compression, &target), 0u);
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
