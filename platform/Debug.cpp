#include "Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "Settings.h"

namespace platform {
namespace {
// The settings' revision the switch was read at, plus one, shifted left; the
// lowest bit is the switch. 0: not read yet.
std::atomic<std::uint64_t> g_enabled{0};
std::mutex g_write;
}  // namespace

bool debug_output_enabled() {
    const Settings& s = settings();
    const std::uint64_t stamp = (s.revision() + 1) << 1;
    const std::uint64_t known = g_enabled.load(std::memory_order_relaxed);
    if ((known & ~std::uint64_t{1}) == stamp) return (known & 1) != 0;
    // A set() between the revision and the read bumps the revision again, so
    // the next call reads once more.
    const bool on = s.enabled(Setting::Debug);
    g_enabled.store(stamp | (on ? 1 : 0), std::memory_order_relaxed);
    return on;
}

void enable_debug_output(bool on) { settings().set(Setting::Debug, on ? "1" : "0"); }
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
