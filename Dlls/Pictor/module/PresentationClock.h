#pragma once
// The 90 kHz presentation clock, computed from the millisecond clock rather
// than ticked: it holds the value set last (an audio clock, a start time, a
// shown frame's stamp), when it was set, and the rate it advances at since.
// Reading it therefore costs no thread of its own, and a reader can tell how
// long it takes the clock to reach a stamp.
//
// Safe from any thread: a leaf lock (taken for a few instructions, never
// while calling out) guards the three values together.
#include <cstdint>
#include <mutex>

namespace orvex::pictor {

class PresentationClock {
public:
    std::int64_t Now() const;
    void Set(std::int64_t ticks);
    // Ticks per millisecond from now on (0 stands the clock); the value
    // reached so far is kept.
    void SetRate(std::int64_t ticksPerMs);
    std::int64_t Rate() const;
    // Milliseconds (rounded up) until the clock reaches `ticks`: 0 when it
    // already has, kNever when it stands below it.
    static constexpr std::uint32_t kNever = 0xFFFFFFFFu;
    std::uint32_t MsUntil(std::int64_t ticks) const;

private:
    std::int64_t ValueAt(std::uint64_t nowMs) const;  // m_lock held

    mutable std::mutex m_lock;
    std::int64_t m_value = 0;       // at m_setMs
    std::uint64_t m_setMs = 0;
    std::int64_t m_rate = 0;        // ticks per millisecond
};

}  // namespace orvex::pictor
