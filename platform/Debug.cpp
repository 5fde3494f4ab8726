#include "Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {
namespace {
std::atomic<int> g_enabled{-1};  // -1: not yet read from the environment
std::mutex g_write;
}  // namespace

bool debug_output_enabled() {
    int e = g_enabled.load(std::memory_order_relaxed);
    if (e < 0) {
        const char* v = std::getenv("ORVEX_DEBUG");
        int from_env = (v && *v && !(v[0] == '0' && v[1] == '\0')) ? 1 : 0;
        // A concurrent enable_debug_output() wins over the environment.
        g_enabled.compare_exchange_strong(e, from_env, std::memory_order_relaxed);
        e = g_enabled.load(std::memory_order_relaxed);
    }
    return e == 1;
}

void enable_debug_output(bool on) { g_enabled.store(on ? 1 : 0, std::memory_order_relaxed); }

void debug_output(std::string_view text) {
    if (!debug_output_enabled()) return;
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::scoped_lock lock(g_write);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void debug_printf(const char* format, ...) {
    if (!debug_output_enabled()) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
        debug_output(text);
    }
    va_end(again);
}

}  // namespace platform
