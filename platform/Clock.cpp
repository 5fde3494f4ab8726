/*
 * Gives the process one millisecond clock that can be switched from steady system time to a value
 * set by hand. Readers take no lock: they test the switch and then load either source. The
 * functions that change the clock share a mutex, so a switch and its value are not mixed with
 * another caller's.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace platform {
namespace {

std::atomic<bool> g_driven{false};
std::atomic<std::uint64_t> g_driven_now{0};
std::mutex g_drive_mutex;  // serialises the switches between real and driven time

std::uint64_t real_ms() {
    auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

}  // namespace

std::uint64_t tick_ms64() {
    if (g_driven.load(std::memory_order_acquire)) return g_driven_now.load(std::memory_order_acquire);
    return real_ms();
}

std::uint32_t tick_ms() { return static_cast<std::uint32_t>(tick_ms64()); }

void drive_clock(std::uint64_t now_ms) {
    std::scoped_lock lock(g_drive_mutex);
    // The value is stored before the switch, so a reader that sees driven time on also sees this
    // value or a newer one.
    g_driven_now.store(now_ms, std::memory_order_release);
    g_driven.store(true, std::memory_order_release);
}

void advance_clock(std::uint64_t delta_ms) {
    std::scoped_lock lock(g_drive_mutex);
    if (!g_driven.load(std::memory_order_acquire)) {
        g_driven_now.store(real_ms(), std::memory_order_release);
        g_driven.store(true, std::memory_order_release);
    }
    g_driven_now.fetch_add(delta_ms, std::memory_order_acq_rel);
}

void use_real_clock() {
    std::scoped_lock lock(g_drive_mutex);
    g_driven.store(false, std::memory_order_release);
}

bool clock_is_driven() { return g_driven.load(std::memory_order_acquire); }

}  // namespace platform
