#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "Wait.h"

// Events in the manner the engines use them: manual-reset events stay set
// until reset; auto-reset events release one waiter and clear themselves.
// Waits take milliseconds, with kInfinite for no time-out.
//
// Every operation is safe from any thread. An event must outlive every wait
// on it.
namespace platform {

enum class EventReset { Manual, Auto };

namespace detail {
struct EventState;
}

class Event {
public:
    explicit Event(EventReset mode, bool initially_set = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Sets the event. A manual-reset event wakes every waiter; an auto-reset
    // event is taken by exactly one waiter (or stays set until one comes).
    void set();
    void reset();
    bool is_set() const;
    // True when the event was (or became) set within the time-out; an
    // auto-reset event is cleared by the wait that takes it.
    bool wait(std::uint32_t timeout_ms = kInfinite);

private:
    friend int wait_any(std::span<Event* const> events, std::uint32_t timeout_ms);
    std::unique_ptr<detail::EventState> m_state;
};

// Waits until any of the events is set: returns the lowest index among the
// set events (taking that one if it is auto-reset; the others stay as they
// are), kWaitTimeout when the time-out passes first, or kWaitFailed for an
// empty list or a null entry. An event may appear more than once.
int wait_any(std::span<Event* const> events, std::uint32_t timeout_ms = kInfinite);

inline int wait_any(std::initializer_list<Event*> events, std::uint32_t timeout_ms = kInfinite) {
    return wait_any(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

}  // namespace platform
