#pragma once
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

// Events in the manner the engines use them: manual-reset events stay set
// until reset; auto-reset events release one waiter and clear themselves.
// Waits take milliseconds, with kInfinite for no time-out.
namespace platform {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr int kWaitTimeout = -1;

enum class EventReset { Manual, Auto };

class Event {
public:
    explicit Event(EventReset mode, bool initially_set = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool is_set() const;
    // True when the event was (or became) set within the time-out; an
    // auto-reset event is cleared by the wait that takes it.
    bool wait(std::uint32_t timeout_ms = kInfinite);

private:
    friend int wait_any(std::initializer_list<Event*> events, std::uint32_t timeout_ms);
    struct Waiter;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Waits until any of the events is set: returns the lowest index among the
// set events (taking that one if it is auto-reset), or kWaitTimeout.
int wait_any(std::initializer_list<Event*> events, std::uint32_t timeout_ms = kInfinite);

}  // namespace platform
