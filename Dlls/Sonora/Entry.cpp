#include <mutex>
#include <exception>
#include <new>

#include "AudioHost.h"
#include "Sonora.h"

// SONORA_Open and the record's eight operation slots. The slots take no
// object: each forwards to the one host of the process.
namespace {

std::mutex g_instance_lock;
std::unique_ptr<sonora::AudioHost> g_host;

template <typename F>
orvex::ResultCode with_host(F&& f) {
    std::lock_guard lock(g_instance_lock);
    return g_host ? f(*g_host) : 0;
}

orvex::ResultCode slot_close() {
    std::lock_guard lock(g_instance_lock);
    g_host.reset();
    return 0;
}
orvex::ResultCode slot_reserved() { return 0; }
orvex::ResultCode slot_play() { return with_host([](sonora::AudioHost& h) { return h.play(); }); }
orvex::ResultCode slot_pause() { return with_host([](sonora::AudioHost& h) { return h.pause(); }); }
orvex::ResultCode slot_reset() { return with_host([](sonora::AudioHost& h) { return h.reset(); }); }
orvex::ResultCode slot_set_param(std::int32_t id, const std::int32_t* value) {
    return with_host([&](sonora::AudioHost& h) { return h.set_param(id, value); });
}
orvex::ResultCode slot_get_param(std::int32_t id, std::int32_t* out) {
    return with_host([&](sonora::AudioHost& h) { return h.get_param(id, out); });
}

}  // namespace

ORVEX_EXPORT orvex::ResultCode SONORA_Open(platform::MessageTarget* owner, AudioInterface* record) {
    std::lock_guard lock(g_instance_lock);
    if (g_host) return 0;
    std::unique_ptr<sonora::AudioHost> host;
    try {
        host = std::make_unique<sonora::AudioHost>(owner, record);
    } catch (const std::bad_alloc&) {
        return sonora::kNoMemory;
    } catch (const std::exception&) {
        return sonora::kFailed;  // a thread or event could not be made
    }
    if (const orvex::ResultCode status = host->status(); status != 0) return status;  // nothing stays behind
    record->Close = &slot_close;
    record->Reserved1 = &slot_reserved;
    record->Play = &slot_play;
    record->Pause = &slot_pause;
    record->Reset = &slot_reset;
    record->Reserved2 = &slot_reserved;
    record->SetParam = &slot_set_param;
    record->GetParam = &slot_get_param;
    g_host = std::move(host);
    return 0;
}
