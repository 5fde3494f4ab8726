// The library's three factories and its one engine.
#include <memory>
#include <mutex>

#include "PresEngine.h"

namespace {

std::mutex g_engine_mutex;
std::unique_ptr<stagehand::PresEngine> g_engine;

}  // namespace

// The old engine is destroyed before the new one is built, so a pointer returned earlier is dead
// after this call, even when no new engine can be made.
ORVEX_EXPORT IPresEngine* PresEngine_New(const PresEngineParam* param) {
    std::lock_guard lock(g_engine_mutex);
    g_engine.reset();
    try {
        g_engine = std::make_unique<stagehand::PresEngine>(param);
    } catch (...) {
        return nullptr;  // no memory: nothing leaves the library
    }
    return g_engine.get();
}

// The engine pointer can be set although the result is an error: the constructor records a failed
// bind as its status.
ORVEX_EXPORT std::uint32_t PresEngine_Create(const PresEngineParam* param, IPresEngine** engine) {
    if (!engine) return stagehand::kBadArgument;
    *engine = PresEngine_New(param);
    if (!*engine) return stagehand::kNoMemory;
    return (*engine)->GetLastError();
}

ORVEX_EXPORT std::uint32_t PresEngine_Destroy(void*) {
    std::lock_guard lock(g_engine_mutex);
    g_engine.reset();
    return 0;
}
