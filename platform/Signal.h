#pragma once
#include <chrono>
#include <cstdint>
#include <type_traits>

#include "Wait.h"

// Wake-ups keyed by the address of a shared field. The thread that changes
// a field another thread waits on (a ring index, an end flag, a state word)
// stores the new value and then calls signal(&field); the waiter blocks in
// wait_until(&field, timeout, ready) until `ready()` holds, a signal on the
// key comes, or the time-out passes. Keys are plain addresses, so the rings
// of the shared records (which carry no events of their own) wake their
// readers and writers across library boundaries.
//
// `ready` is checked under the key's bucket lock, so a signal that follows
// the store can never be lost between the check and the block. A signal
// checks the `ready` of each waiter of its key too, and wakes only those
// whose condition holds: a waiter sleeps through the signals that change
// nothing for it. So `ready` must only read atomics (or what its own thread
// stored before it waits), must not depend on the thread that runs it, and
// must take no lock. signal() costs one atomic load when nobody waits on the
// bucket.
//
// signal_all() wakes every waiter of every key: a stop or a flush calls it
// after setting its flag so each wait below it re-checks at once.
namespace platform {

namespace detail {
bool signal_wait(const void* key, std::uint32_t timeout_ms, bool (*ready)(const void*), const void* context);
}  // namespace detail

void signal(const void* key);
void signal_all();

// Waits until ready() is true (returns true) or timeout_ms passes (returns
// ready()'s last answer). kInfinite waits without a time-out.
template <class Ready>
bool wait_until(const void* key, std::uint32_t timeout_ms, Ready&& ready) {
    if (ready()) return true;
    using R = std::remove_reference_t<Ready>;
    return detail::signal_wait(
        key, timeout_ms,
        [](const void* c) { return static_cast<bool>((*static_cast<R*>(const_cast<void*>(c)))()); }, &ready);
}

// Counts the waits that blocked (for the wake-up figures of benchmarks).
std::uint64_t signal_blocked_waits();

}  // namespace platform
