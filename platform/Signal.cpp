// Address-keyed wake-ups: a fixed table of buckets, each a mutex and a list
// of the threads waiting on the keys that hash to it. A signal looks at the
// waiters of its own key only and wakes those whose condition now holds;
// signal_all wakes every waiter.
#include "Signal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {
namespace detail {
namespace {

struct Waiter {
    const void* key;
    bool (*ready)(const void*);
    const void* context;
    std::condition_variable cv;
    bool woken = false;
    // Signallers that marked it woken and notify it once the bucket is
    // unlocked; the waiter leaves only once none is left.
    std::atomic<std::uint32_t> notifying{0};
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
};

struct SignalBucket {
    std::mutex mutex;
    Waiter* first = nullptr;  // guarded by mutex
    std::atomic<std::uint32_t> waiters{0};
};

constexpr std::size_t kBuckets = 64;
std::array<SignalBucket, kBuckets> g_buckets;
std::atomic<std::uint64_t> g_blocked{0};

SignalBucket& bucket_of(const void* key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    v ^= v >> 17;
    v *= 0x9E3779B97F4A7C15ull;
    return g_buckets[(v >> 40) % kBuckets];
}

// Enlisted for the whole wait, so every signal of the key finds it.
class Enlisted {
public:
    Enlisted(SignalBucket& b, Waiter& w) : m_bucket(b), m_waiter(w) {
        w.next = b.first;
        if (b.first) b.first->prev = &w;
        b.first = &w;
    }
    ~Enlisted() {
        if (m_waiter.prev) m_waiter.prev->next = m_waiter.next;
        else m_bucket.first = m_waiter.next;
        if (m_waiter.next) m_waiter.next->prev = m_waiter.prev;
    }
    Enlisted(const Enlisted&) = delete;
    Enlisted& operator=(const Enlisted&) = delete;

private:
    SignalBucket& m_bucket;
    Waiter& m_waiter;
};

// Waiters one signal notifies after letting the bucket go; more are
// notified under the lock.
constexpr std::size_t kNotifiedOutside = 8;

// key == nullptr: every waiter, whatever its condition.
void wake(SignalBucket& b, const void* key) {
    // A waiter counts itself under the bucket lock before its first check.
    // Both sides use read-modify-writes of the count: when this one reads
    // zero, the waiter's later increment reads from it and so sees the
    // caller's store made before it.
    if (b.waiters.fetch_add(0, std::memory_order_acq_rel) == 0) return;
    // A waiter notified under the lock wakes only to block on it again and
    // be woken a second time when it is released: the hand-off costs two
    // switches and the signaller its processor. So the chosen waiters are
    // notified once the lock is let go; each stays until its notify is done.
    std::array<Waiter*, kNotifiedOutside> chosen{};
    std::size_t count = 0;
    {
        std::scoped_lock lock(b.mutex);
        for (Waiter* w = b.first; w; w = w->next) {
            if (w->woken) continue;
            if (key && (w->key != key || !w->ready(w->context))) continue;
            w->woken = true;
            if (count < chosen.size()) {
                w->notifying.fetch_add(1, std::memory_order_relaxed);
                chosen[count++] = w;
            } else {
                w->cv.notify_one();
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        chosen[i]->cv.notify_one();
        chosen[i]->notifying.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace

bool signal_wait(const void* key, std::uint32_t timeout_ms, bool (*ready)(const void*), const void* context) {
    SignalBucket& b = bucket_of(key);
    std::unique_lock lock(b.mutex);
    b.waiters.fetch_add(1, std::memory_order_acq_rel);
    Waiter self{key, ready, context, {}};
    bool ok = ready(context);
    if (!ok) {
        const Enlisted enlisted(b, self);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!ok) {
            g_blocked.fetch_add(1, std::memory_order_relaxed);
            if (timeout_ms == kInfinite) {
                self.cv.wait(lock, [&] { return self.woken; });
            } else if (!self.cv.wait_until(lock, deadline, [&] { return self.woken; })) {
                ok = ready(context);
                break;
            }
            self.woken = false;
            ok = ready(context);
        }
    }
    b.waiters.fetch_sub(1, std::memory_order_acq_rel);
    if (self.notifying.load(std::memory_order_acquire) != 0) {
        // A signaller is between letting the bucket go and notifying: the
        // waiter's condition variable lives until it is through.
        lock.unlock();
        while (self.notifying.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }
    return ok;
}

}  // namespace detail

void signal(const void* key) { detail::wake(detail::bucket_of(key), key); }

void signal_all() {
    for (auto& b : detail::g_buckets) detail::wake(b, nullptr);
}

std::uint64_t signal_blocked_waits() { return detail::g_blocked.load(std::memory_order_relaxed); }

}  // namespace platform
