// The module's two exports and the process's one navigator.
#include <memory>
#include <mutex>

#include "Cdpilot.h"
#include "Navigator.h"

namespace {

std::mutex g_instance_mutex;  // guards g_instance against concurrent factories
std::unique_ptr<cdpilot::VideoCdNavigator> g_instance;

}  // namespace

ORVEX_EXPORT std::uint32_t Cdpilot_Create(const Cdpilot::tagCreateParam* param, IVideoCdNavigator** out) {
    if (out) *out = nullptr;
    if (!param) return cdpilot::kBadArgument;
    std::unique_ptr<cdpilot::VideoCdNavigator> doomed;
    std::scoped_lock lock(g_instance_mutex);
    doomed = std::move(g_instance);
    doomed.reset();
    try {
        g_instance = std::make_unique<cdpilot::VideoCdNavigator>(param);
    } catch (...) {  // no memory: nothing may leave the module
        g_instance.reset();
        return cdpilot::kNoMemory;
    }
    // Only creation's own failure refuses the navigator; the worker already
    // runs, and what it finds goes to the window once the owner names it.
    const std::uint32_t code = g_instance->create_error();
    if (code != 0) {
        g_instance.reset();
        return code;
    }
    if (out) *out = g_instance.get();
    return 0;
}

ORVEX_EXPORT std::uint32_t Cdpilot_Destroy(IVideoCdNavigator* navigator) {
    std::unique_ptr<cdpilot::VideoCdNavigator> doomed;
    {
        std::scoped_lock lock(g_instance_mutex);
        if (!navigator || navigator != g_instance.get()) return 0;
        doomed = std::move(g_instance);
    }
    return 0;
}
