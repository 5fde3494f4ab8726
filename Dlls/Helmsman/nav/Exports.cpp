// The module's three exports and the process's one navigator.
#include <memory>
#include <mutex>

#include "Navigator.h"

namespace {

std::mutex g_instance_mutex;  // guards g_instance against concurrent factories
std::unique_ptr<helmsman::Navigator> g_instance;

}  // namespace

ORVEX_EXPORT INavigator* Helmsman_New(const Helmsman::tagCreateParam* param) {
    if (!param) return nullptr;
    std::scoped_lock lock(g_instance_mutex);
    g_instance.reset();
    try {
        g_instance = std::make_unique<helmsman::Navigator>(param);
    } catch (...) {  // no memory: nothing may leave the module
        g_instance.reset();
    }
    return g_instance.get();
}

ORVEX_EXPORT std::uint32_t Helmsman_Create(const Helmsman::tagCreateParam* param, INavigator** out) {
    if (out) *out = nullptr;
    if (!param) return helmsman::kBadArgument;
    INavigator* nav = Helmsman_New(param);
    if (!nav) return helmsman::kNoMemory;
    // Only creation's own failure refuses the navigator: the first play
    // already runs on the worker, and what it finds (a title set that
    // cannot be read) is reported to the window once the caller names it,
    // not by a refusal that would depend on how far the worker got.
    const std::uint32_t code = static_cast<helmsman::Navigator*>(nav)->create_error();
    if (code != 0) {
        std::scoped_lock lock(g_instance_mutex);
        g_instance.reset();
        return code;
    }
    if (out) *out = nav;
    return 0;
}

ORVEX_EXPORT std::uint32_t Helmsman_Destroy(INavigator*) {
    std::unique_ptr<helmsman::Navigator> doomed;
    {
        std::scoped_lock lock(g_instance_mutex);
        doomed = std::move(g_instance);
    }
    return 0;
}
