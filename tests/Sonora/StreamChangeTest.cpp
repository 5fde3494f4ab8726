#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "FakeSplitter.h"
#include "Library.h"
#include "Sonora.h"
#include "WaveOut.h"

// An audio stream changed while a DVD title plays, with the real decoders:
// the title's AC-3 stream, then its LPCM stream. What the host plays is
// compared with ffmpeg's decodes of both streams, which start together on
// the title's time line: before the change point the sound is the AC-3
// stream's, after it (and a silence up to the LPCM stream's next packet)
// the LPCM stream's, each at its own place on the time line.
namespace {

using namespace std::chrono_literals;
using sonoratest::FakeSplitter;

constexpr std::size_t kRate = 48000;

std::string fixture(const std::string& name) {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    if (dir == nullptr) return "";
    const std::filesystem::path p = std::filesystem::path(dir) / name;
    return std::filesystem::exists(p) ? p.string() : "";
}

// ffmpeg's decode of one stream (by its id) of a VOB as 16-bit stereo.
std::vector<std::int16_t> ffmpeg_stream(const std::string& vob, unsigned id) {
    char map[32];
    std::snprintf(map, sizeof map, "0:i:0x%x", id);
    FILE* p = popen(("ffmpeg -nostdin -v error -i '" + vob + "' -map " + map + " -ac 2 -f s16le - 2>/dev/null").c_str(),
                    "r");
    std::vector<std::int16_t> out;
    if (p == nullptr) return out;
    std::int16_t buffer[16384];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 2, 16384, p)) > 0) out.insert(out.end(), buffer, buffer + n);
    if (pclose(p) != 0) out.clear();
    return out;
}

// SNR (dB) of our stereo frames [from, to) against the reference's same frames.
double snr(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref, std::size_t from,
           std::size_t to) {
    to = std::min({to, ours.size() / 2, ref.size() / 2});
    double signal = 0, noise = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        signal += static_cast<double>(ref[i]) * ref[i];
        noise += (static_cast<double>(ref[i]) - ours[i]) * (static_cast<double>(ref[i]) - ours[i]);
    }
    if (signal == 0) return 0;
    return noise == 0 ? 140 : 10 * std::log10(signal / noise);
}

class DvdStreamChange : public testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::set_library_search_path({});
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

    std::vector<std::int16_t> captured() {
        platform::WaveCaptureDevice* device = platform::current_capture_device();
        if (device == nullptr) return {};
        const auto bytes = device->captured();
        std::vector<std::int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }

    static inline std::unique_ptr<platform::Library> s_library;
    static inline SonoraOpenFn s_open = nullptr;
    AudioInterface m_record;
    std::unique_ptr<sonoratest::CaptureDriver> m_driver;
};

TEST_F(DvdStreamChange, Ac3ToLpcmStopsTheOldSoundAtTheChangeAndKeepsTheTimeLine) {
    const std::string vob = fixture("dvd/folder/VIDEO_TS/VTS_01_1.VOB");
    if (vob.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    const auto ac3 = ffmpeg_stream(vob, 0x80);
    const auto lpcm = ffmpeg_stream(vob, 0xA1);
    ASSERT_GT(ac3.size(), 2 * 4 * kRate);
    ASSERT_GT(lpcm.size(), 2 * 4 * kRate);

    ASSERT_EQ(s_open(nullptr, &m_record), 0u);
    const std::int32_t packets = 1, ac3_type = 0, lpcm_type = 2, first = 0, second = 1;
    m_record.SetParam(sonora::InputForm, &packets);
    m_record.SetParam(sonora::StreamType, &ac3_type);
    m_record.SetParam(sonora::StreamNumber, &first);
    FakeSplitter& splitter = FakeSplitter::instance();
    splitter.feed(sonoratest::audio_packets(sonoratest::read_file(vob)), true);
    ASSERT_EQ(m_record.Play(), 0u);
    m_driver = std::make_unique<sonoratest::CaptureDriver>();
    for (int i = 0; i < 10000 && captured().size() < 2 * kRate * 3 / 2; ++i) std::this_thread::sleep_for(1ms);
    m_driver.reset();  // the device stands: what has played is the change point
    const std::size_t change = captured().size() / 2;
    ASSERT_GE(change, kRate);
    const std::int32_t base = m_record.LastPtsMs;
    EXPECT_EQ(base, 160);  // both streams start at 0.16 s
    // As the splitter changes the stream: type, then number.
    ASSERT_EQ(m_record.SetParam(sonora::StreamType, &lpcm_type), 0u);
    ASSERT_EQ(m_record.SetParam(sonora::StreamNumber, &second), 0u);
    bool taken = false;
    for (int i = 0; i < 5000 && !taken; ++i) {
        taken = m_record.LastPtsMs != base;
        if (!taken) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(taken) << "the change was not taken up";
    EXPECT_EQ(m_record.LastPtsMs, base + static_cast<std::int32_t>(change * 1000 / kRate));
    m_driver = std::make_unique<sonoratest::CaptureDriver>();
    ASSERT_TRUE(splitter.wait_event(0, 20000));
    m_driver.reset();

    const auto ours = captured();
    const std::size_t frames = ours.size() / 2;
    ASSERT_GT(frames, change + kRate);
    // Before the change: the AC-3 stream (its first frame starts from the
    // decoder's empty overlap and is left out).
    const double before = snr(ours, ac3, 1536, change);
    // After it: silence up to the LPCM stream's next packet (10 ms apart),
    // then the LPCM stream sample for sample.
    std::size_t silent = change;
    while (silent < frames && ours[2 * silent] == 0 && ours[2 * silent + 1] == 0) ++silent;
    const double after = snr(ours, lpcm, silent, frames);
    const double old_after = snr(ours, ac3, change, std::min(frames, change + kRate / 10));
    std::printf("[ SNR ] before the change %.1f dB against ffmpeg's AC-3, after it %.1f dB against its LPCM "
                "(from %zu frames after the change point)\n",
                before, after, silent - change);
    EXPECT_GT(before, 40.0);
    EXPECT_LE(silent - change, 502u) << "more than one LPCM packet of silence";
    EXPECT_GE(after, 90.0);
    EXPECT_LT(old_after, 0.0) << "the AC-3 sound went on after the change";
    EXPECT_GE(frames + 502, lpcm.size() / 2) << "the LPCM stream is played to its end";

    const auto clocks = splitter.clocks();
    ASSERT_FALSE(clocks.empty());
    EXPECT_TRUE(std::is_sorted(clocks.begin(), clocks.end())) << "the clock went back";
    const auto end = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(frames * 1000 / kRate);
    EXPECT_LE(clocks.back(), end);
    EXPECT_GE(clocks.back(), end - 2);
}

}  // namespace
