// Address-keyed wake-ups: a fixed table of buckets, each a mutex and a
// condition variable shared by the keys that hash to it. A signal wakes
// every waiter of its bucket; each re-checks its own condition, so keys
// sharing a bucket only cost a spurious check.
#include "Signal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {
namespace detail {

struct SignalBucket {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<std::uint32_t> waiters{0};
};

namespace {

constexpr std::size_t kBuckets = 64;
std::array<SignalBucket, kBuckets> g_buckets;
std::atomic<std::uint64_t> g_blocked{0};

void wake(SignalBucket& b) {
    // A waiter counts itself under the bucket lock before its first check.
    // Both sides use read-modify-writes of the count: when this one reads
    // zero, the waiter's later increment reads from it and so sees the
    // caller's store made before it.
    if (b.waiters.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    { std::scoped_lock lock(b.mutex); }
    b.cv.notify_all();
}

}  // namespace

SignalBucket& signal_bucket(const void* key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return g_buckets[(v >> 40) % kBuckets];
}

bool signal_wait(SignalBucket& b, std::uint32_t timeout_ms, bool (*ready)(const void*), const void* context) {
    std::unique_lock lock(b.mutex);
    b.waiters.fetch_add(1, std::memory_order_acq_rel);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool ok = ready(context);
    while (!ok) {
        g_blocked.fetch_add(1, std::memory_order_relaxed);
        if (timeout_ms == kInfinite) {
            b.cv.wait(lock);
        } else if (b.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            ok = ready(context);
            break;
        }
        ok = ready(context);
    }
    b.waiters.fetch_sub(1, std::memory_order_acq_rel);
    return ok;
}

}  // namespace detail

void signal(const void* key) { detail::wake(detail::signal_bucket(key)); }

void signal_all() {
    for (auto& b : detail::g_buckets) detail::wake(b);
}

std::uint64_t signal_blocked_waits() { return detail::g_blocked.load(std::memory_order_relaxed); }

}  // namespace platform
