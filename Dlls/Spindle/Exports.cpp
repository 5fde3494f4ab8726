// The library's two exports: one use-counted disc manager per process.
#include <mutex>

#include "DiscManager.h"
#include "Spindle.h"

namespace {

std::mutex g_mutex;
std::unique_ptr<spindle::DiscManager> g_instance;
std::int32_t g_use_count = 0;

}  // namespace

ORVEX_EXPORT std::uint32_t DvdMgr_Create(IDiscManager** manager) {
    if (!manager) return spindle::kBadArgument;
    *manager = nullptr;
    std::lock_guard lock(g_mutex);
    if (!g_instance) {
        try {
            g_instance = spindle::DiscManager::create_for_system();
        } catch (...) {  // nothing may leave the library: any failure to build is a lack of memory
            return spindle::kOutOfMemory;
        }
        g_use_count = 0;
    }
    ++g_use_count;
    *manager = g_instance.get();
    return spindle::kOk;
}

ORVEX_EXPORT std::uint32_t DvdMgr_Destroy(IDiscManager* manager) {
    std::lock_guard lock(g_mutex);
    if (!manager || manager != g_instance.get()) return spindle::kBadArgument;
    if (--g_use_count <= 0) {
        g_instance.reset();
        g_use_count = 0;
    }
    return spindle::kOk;
}
