// A stand-in for the decoder libraries (built as Chorus.so and as
// Layerdec.so in a folder of their own). Each "frame" carries a 16-bit
// marker that the decoder writes into every sample of its output, so a test
// can tell exactly which frames were played, in which order and how long.
//   AC-3 (TEST_DECODER_AC3): word 0 must be 0x0B77 in host order (the host
//   swaps the stream's bytes); marker = word 3; 1536 samples per channel.
//   MPEG: the frame starts with its header; marker = bytes 4-5 big-endian;
//   1152 samples per channel (Layer II).
// Marker 0x7FFF fails the decode; marker 0x5EE0 decodes slowly (300 ms).
// While a test holds the decoder (test_decoder_hold), every decode waits
// until it lets go (10 s at most), and test_decoder_held() tells that one
// waits. Destroying the decoder while a decode runs aborts the process.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Export.h"
#include "IAudioDec.h"

namespace {

constexpr int kChannelTable[8] = {2, 1, 2, 3, 3, 4, 4, 5};

struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool on = false;
    bool waiting = false;
} g_hold;

void wait_while_held() {
    std::unique_lock lock(g_hold.mutex);
    if (!g_hold.on) return;
    g_hold.waiting = true;
    g_hold.cv.notify_all();
    g_hold.cv.wait_for(lock, std::chrono::seconds(10), [] { return !g_hold.on; });
    g_hold.waiting = false;
}

class TestDecoder final : public IAudioDec {
public:
    std::int32_t GetStatus() override { return 0; }

    std::int32_t Decode(const std::uint16_t* frame, std::int16_t* pcm) override {
        m_decoding = true;
        wait_while_held();
        std::uint16_t marker = 0;
#if TEST_DECODER_AC3
        if (frame[0] != 0x0B77) {
            m_decoding = false;
            return -1;
        }
        marker = frame[3];
        const int samples = 1536;
#else
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame);
        marker = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
        const int samples = 1152;
#endif
        if (marker == 0x5EE0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (marker == 0x7FFF) {
            m_decoding = false;
            return -1;
        }
        const int channels = kChannelTable[m_mode & 7] + (m_extra != 0 ? 1 : 0);
        for (int i = 0; i < samples * channels; ++i) pcm[i] = static_cast<std::int16_t>(marker);
        m_decoding = false;
        return 0;
    }

    std::int32_t GetParam(std::int32_t id, std::int32_t* out) override {
        if (id >= 1 && id <= 7) *out = m_settings[id];
        return 0;
    }

    std::int32_t SetParam(std::int32_t id, const void* value) override {
        if (value == nullptr) return 0;  // the Layer III reset passes none
        const std::int32_t v = *static_cast<const std::int32_t*>(value);
        if (id == 8) m_mode = v;
        if (id == 9) m_extra = v;
        if (id >= 1 && id <= 7) m_settings[id] = v;
        return 0;
    }

    bool decoding() const { return m_decoding; }

private:
    std::atomic<bool> m_decoding{false};
    std::int32_t m_mode = 2;
    std::int32_t m_extra = 0;
    std::int32_t m_settings[8] = {};
};

TestDecoder* g_decoder = nullptr;

}  // namespace

ORVEX_EXPORT std::int32_t AUDIODEC_Create(IAudioDec** out) {
    if (g_decoder == nullptr) {
        static TestDecoder decoder;
        g_decoder = &decoder;
    }
    *out = g_decoder;
    return 0;
}

ORVEX_EXPORT std::int32_t AUDIODEC_Destroy(IAudioDec* obj) {
    if (obj != g_decoder || g_decoder == nullptr) return -1;
    if (g_decoder->decoding()) std::abort();  // the host must never unload a running decode
    g_decoder = nullptr;
    return 0;
}

ORVEX_EXPORT void test_decoder_hold(bool on) {
    std::lock_guard lock(g_hold.mutex);
    g_hold.on = on;
    g_hold.cv.notify_all();
}

ORVEX_EXPORT bool test_decoder_held() {
    std::lock_guard lock(g_hold.mutex);
    return g_hold.waiting;
}
