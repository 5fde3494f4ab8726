#include <exception>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "AudioHost.h"
#include "Sonora.h"

// SONORA_Open and the record's eight operation slots. The slots take no
// object: each forwards to the one host of the process.
namespace {

// Slots run under the shared instance lock, so Close (exclusive) waits for
// a slot that is running. Close destroys the host after letting the lock
// go: its threads may call the splitter, and a callback that comes back
// into a slot then finds no host instead of waiting on Close. The lifetime
// lock keeps an Open from making a second host while Close still destroys
// the first; no thread of the host takes it.
std::mutex g_lifetime_lock;
std::shared_mutex g_instance_lock;
std::unique_ptr<sonora::AudioHost> g_host;

template <typename F>
orvex::ResultCode with_host(F&& f) {
    std::shared_lock lock(g_instance_lock);
    return g_host ? f(*g_host) : 0;
}

orvex::ResultCode slot_close() {
    std::lock_guard lifetime(g_lifetime_lock);
    std::unique_ptr<sonora::AudioHost> host;
    {
        std::unique_lock lock(g_instance_lock);
        host = std::move(g_host);
    }
    host.reset();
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
    std::lock_guard lifetime(g_lifetime_lock);
    std::unique_lock lock(g_instance_lock);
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
