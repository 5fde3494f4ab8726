// A stand-in for the audio host: SONORA_Open fills the eight host
// operations, and a feed thread pulls the splitter's audio ring through the
// read callback into a capture, answering end of input and drain requests
// with events 0 and 4 as the real host does.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioInterface.h"
#include "Export.h"
#include "Thread.h"

namespace {

std::mutex g_mutex;
AudioInterface* g_record = nullptr;
std::vector<std::uint8_t> g_audio;
std::string g_calls;
std::atomic<orvex::ResultCode> g_open_result{0};
std::unique_ptr<platform::Thread> g_feed;
std::atomic<bool> g_hold_play_out{false};  // what was taken is still being played

void log(const std::string& name) {
    std::scoped_lock guard(g_mutex);
    g_calls += name;
    g_calls += ',';
}

void feed(std::stop_token stop) {
    std::vector<std::uint8_t> buffer(4096);
    while (!stop.stop_requested()) {
        std::uint32_t got = 0;
        g_record->ReadData(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got);
        if (got) {
            std::scoped_lock guard(g_mutex);
            g_audio.insert(g_audio.end(), buffer.begin(), buffer.begin() + got);
            continue;
        }
        if (!g_hold_play_out && g_record->EndOfInput.exchange(0)) g_record->OnEvent(AudioEvent::Drained);
        if (!g_hold_play_out && g_record->DrainRequest.exchange(0)) g_record->OnEvent(AudioEvent::PlayedOut);
        platform::sleep_ms(1);
    }
}

orvex::ResultCode a_close() {
    log("Close");
    g_feed.reset();
    std::scoped_lock guard(g_mutex);
    g_record = nullptr;
    return 0;
}
orvex::ResultCode a_zero() { return 0; }
orvex::ResultCode a_play() { log("Play"); return 0; }
orvex::ResultCode a_pause() { log("Pause"); return 0; }
orvex::ResultCode a_reset() { log("Reset"); return 0; }
orvex::ResultCode a_set_param(std::int32_t id, const std::int32_t* value) {
    log("SetParam" + std::to_string(id) + "=" + std::to_string(value ? *value : 0));
    return 0;
}
orvex::ResultCode a_get_param(std::int32_t, std::int32_t*) { return 0; }

}  // namespace

ORVEX_EXPORT orvex::ResultCode SONORA_Open(platform::MessageTarget*, AudioInterface* record) {
    log("Open");
    if (g_record) return 0;
    if (g_open_result) return g_open_result;
    g_record = record;
    record->Close = a_close;
    record->Reserved1 = a_zero;
    record->Play = a_play;
    record->Pause = a_pause;
    record->Reset = a_reset;
    record->Reserved2 = a_zero;
    record->SetParam = a_set_param;
    record->GetParam = a_get_param;
    g_feed = std::make_unique<platform::Thread>("SonoraDouble", feed);
    return 0;
}

ORVEX_EXPORT void SonoraDouble_Reset(orvex::ResultCode open_result) {
    std::scoped_lock guard(g_mutex);
    g_audio.clear();
    g_calls.clear();
    g_open_result = open_result;
    g_hold_play_out = false;
}
// While set, neither the end of input nor a drain request is answered: the
// sound is still playing.
ORVEX_EXPORT void SonoraDouble_HoldPlayOut(bool hold) { g_hold_play_out = hold; }
// An end of input or a drain request waits for its answer.
ORVEX_EXPORT bool SonoraDouble_PlayOutPending() {
    std::scoped_lock guard(g_mutex);
    return g_record && (g_record->DrainRequest.load() != 0 || g_record->EndOfInput.load() != 0);
}
ORVEX_EXPORT std::size_t SonoraDouble_Audio(std::uint8_t* out, std::size_t capacity) {
    std::scoped_lock guard(g_mutex);
    if (out && !g_audio.empty()) std::memcpy(out, g_audio.data(), std::min(capacity, g_audio.size()));
    return g_audio.size();
}
ORVEX_EXPORT std::size_t SonoraDouble_Calls(char* out, std::size_t capacity) {
    std::scoped_lock guard(g_mutex);
    if (out && capacity) {
        std::size_t n = std::min(capacity - 1, g_calls.size());
        std::memcpy(out, g_calls.data(), n);
        out[n] = 0;
    }
    return g_calls.size();
}
