#include "Debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::atomic<int> g_enabled{-1};  // -1: not yet read from the environment
std::mutex g_write;
}  // namespace

bool debug_output_enabled() {
    int e = g_enabled.load(std::memory_order_relaxed);
    if (e < 0) {
        const char* v = std::getenv("ORVEX_DEBUG");
        e = (v && *v && *v != '0') ? 1 : 0;
        g_enabled.store(e, std::memory_order_relaxed);
    }
    return e == 1;
}

void enable_debug_output(bool on) { g_enabled.store(on ? 1 : 0, std::memory_order_relaxed); }

void debug_output(std::string_view text) {
    if (!debug_output_enabled()) return;
    std::scoped_lock lock(g_write);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace platform
