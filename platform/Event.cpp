// Events and multi-event waits. Each event keeps its own lock and the list
// of waiters blocked on it; a waiter blocks on its own condition variable,
// so one wait can listen to several events. Locks are always taken in the
// order event(s), then waiter; a multi-event wait takes the event locks in
// address order, so two waits on overlapping sets cannot deadlock.
#include "Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {
namespace detail {

// One blocked wait. It lives on the waiting thread's stack and is listed in
// each event it waits on for as long as it blocks.
struct EventWaiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;  // guarded by mutex
};

struct EventState {
    EventState(EventReset m, bool s) : mode(m), signalled(s) {}
    std::mutex mutex;
    const EventReset mode;
    bool signalled;                     // guarded by mutex
    std::vector<EventWaiter*> waiters;  // guarded by mutex
};

}  // namespace detail

namespace {

using detail::EventState;
using detail::EventWaiter;
using Clock = std::chrono::steady_clock;

// Holds the locks of a set of distinct events, taken in address order.
class EventLocks {
public:
    explicit EventLocks(const std::vector<EventState*>& ordered) : m_states(ordered) {
        for (EventState* s : m_states) s->mutex.lock();
    }
    ~EventLocks() {
        for (auto it = m_states.rbegin(); it != m_states.rend(); ++it) (*it)->mutex.unlock();
    }
    EventLocks(const EventLocks&) = delete;
    EventLocks& operator=(const EventLocks&) = delete;

private:
    const std::vector<EventState*>& m_states;
};

void wake_waiters(EventState& state) {
    for (EventWaiter* w : state.waiters) {
        std::scoped_lock lock(w->mutex);
        w->woken = true;
        w->cv.notify_one();
    }
}

// With the locks of every event held: the index of the first set event,
// taken if it is auto-reset, or kWaitTimeout.
int take_lowest_set(const std::vector<EventState*>& by_index) {
    for (std::size_t i = 0; i < by_index.size(); ++i) {
        EventState& s = *by_index[i];
        if (s.signalled) {
            if (s.mode == EventReset::Auto) s.signalled = false;
            return static_cast<int>(i);
        }
    }
    return kWaitTimeout;
}

void remove_waiter(EventState& state, EventWaiter* waiter) {
    auto& list = state.waiters;
    list.erase(std::remove(list.begin(), list.end(), waiter), list.end());
}

}  // namespace

Event::Event(EventReset mode, bool initially_set)
    : m_state(std::make_unique<EventState>(mode, initially_set)) {}

Event::~Event() = default;

void Event::set() {
    std::scoped_lock lock(m_state->mutex);
    m_state->signalled = true;
    // An auto-reset event wakes every waiter too: each one re-checks under
    // the lock and only the first takes it. Waking just one could pick a
    // waiter that has meanwhile timed out or taken another event.
    wake_waiters(*m_state);
}

void Event::reset() {
    std::scoped_lock lock(m_state->mutex);
    m_state->signalled = false;
}

bool Event::is_set() const {
    std::scoped_lock lock(m_state->mutex);
    return m_state->signalled;
}

bool Event::wait(std::uint32_t timeout_ms) {
    Event* self = this;
    return wait_any(std::span<Event* const>(&self, 1), timeout_ms) == 0;
}

int wait_any(std::span<Event* const> events, std::uint32_t timeout_ms) {
    if (events.empty()) return kWaitFailed;
    std::vector<EventState*> by_index;  // the caller's order, which decides priority
    by_index.reserve(events.size());
    for (Event* e : events) {
        if (!e) return kWaitFailed;
        by_index.push_back(e->m_state.get());
    }
    std::vector<EventState*> ordered = by_index;  // distinct, in lock order
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());

    const bool infinite = timeout_ms == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout_ms);
    EventWaiter waiter;
    bool listed = false;
    for (;;) {
        int result = kWaitTimeout;
        bool block = false;
        {
            EventLocks locks(ordered);
            result = take_lowest_set(by_index);
            // The deadline is checked after the events, so a set that lands
            // right at the deadline is still taken.
            if (result == kWaitTimeout && (infinite || Clock::now() < deadline)) {
                if (!listed) {
                    for (EventState* s : ordered) s->waiters.push_back(&waiter);
                    listed = true;
                }
                // Cleared while the event locks are held: any set() from
                // here on marks the waiter woken, so no wake-up is lost.
                std::scoped_lock lock(waiter.mutex);
                waiter.woken = false;
                block = true;
            } else if (listed) {
                for (EventState* s : ordered) remove_waiter(*s, &waiter);
            }
        }
        if (!block) return result;
        std::unique_lock lock(waiter.mutex);
        if (infinite) {
            waiter.cv.wait(lock, [&] { return waiter.woken; });
        } else {
            waiter.cv.wait_until(lock, deadline, [&] { return waiter.woken; });
        }
    }
}

}  // namespace platform
