#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FakeSplitter.h"
#include "Library.h"
#include "Settings.h"
#include "Sonora.h"
#include "WaveOut.h"

// The audio host as the splitter drives it: loaded by name, opened with a
// record whose callbacks a fake splitter serves, playing into the capture
// device (or the null device where the output is reopened). The decoder
// doubles (TestDecoder.cpp) stand in for the decoder libraries.
namespace hosttest {

using sonoratest::FakeSplitter;
using sonoratest::Packet;

inline constexpr int kRate = 48000;

// 16-bit stereo samples: a ramp that shows any lost, repeated or moved frame.
inline std::vector<std::int16_t> ramp(int frames, int seed) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        s[f * 2] = static_cast<std::int16_t>(f * 3 + seed);
        s[f * 2 + 1] = static_cast<std::int16_t>(-f * 5 - seed);
    }
    return s;
}

// LPCM packets of 500 stereo frames each (10.4 ms), time stamps from first_ms.
inline std::vector<Packet> lpcm_stream(const std::vector<std::int16_t>& samples, std::uint64_t first_ms, int number = 0) {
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

inline std::vector<std::uint8_t> as_bytes(const std::vector<std::int16_t>& s) {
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
        platform::settings().set(platform::Setting::WaveDevice, "capture");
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
        return sonoratest::wait_until([&] { return captured().size() >= bytes; });
    }

    // Bytes in the input ring, and output buffers not yet played.
    std::array<std::int32_t, 2> backlog() {
        std::int32_t b[2] = {0, 0};
        m_record.GetParam(sonora::OutputBacklog, b);
        return {b[0], b[1]};
    }

    std::int32_t frames_decoded() {
        std::int32_t n = 0;
        m_record.GetParam(sonora::FramesDecoded, &n);
        return n;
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

// Fake AC-3 frames of 128 bytes (48 kHz, 32 kbit/s) for the decoder double:
// word 3 carries the marker the double writes into every sample.
inline std::vector<std::uint8_t> ac3_frame(std::uint16_t marker) {
    std::vector<std::uint8_t> f(128, 0x5A);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[4] = 0x00;  // 48 kHz, frame size code 0
    f[5] = 0x40;  // bit-stream id 8
    f[6] = static_cast<std::uint8_t>(marker >> 8);
    f[7] = static_cast<std::uint8_t>(marker);
    return f;
}

inline std::vector<Packet> ac3_stream(const std::vector<std::uint16_t>& markers, const std::vector<std::uint8_t>& lead) {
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

// MPEG-1 Layer II frames at 192 kbit/s for the decoder double: 576 bytes at
// 48 kHz, 626 at 44.1 kHz; bytes 4-5 carry the marker.
inline std::vector<std::uint8_t> mp2_frame(bool khz48, std::uint16_t marker) {
    std::vector<std::uint8_t> f(khz48 ? 576 : 626, 0x11);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = khz48 ? 0xA4 : 0xA0;
    f[3] = 0x00;
    f[4] = static_cast<std::uint8_t>(marker >> 8);
    f[5] = static_cast<std::uint8_t>(marker);
    return f;
}

// The decoder double as the host loaded it, to hold its decodes.
class DecoderHold {
public:
    explicit DecoderHold(const char* library_name);
    ~DecoderHold() { release(); }
    void hold();
    void release();
    bool held() const;  // a decode waits now
    bool wait_held();

private:
    std::unique_ptr<platform::Library> m_library;
    void (*m_hold)(bool) = nullptr;
    bool (*m_held)() = nullptr;
};

}  // namespace hosttest
