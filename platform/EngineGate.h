#pragma once
// The gate between a navigator's worker and the engine it pumps (the DVD
// and the Video CD navigators share it). It orders the worker's engine
// calls against the user operations that stop the engine. Such an operation holds the gate while it stops the engine
// and changes navigation: meanwhile the worker starts no step and no engine
// call, and the operation waits (briefly: its stop ends the call) for the
// call the worker was making to return. Closing holds the gate for good.
// An operation that makes an engine call of its own that may wait for the
// worker's call inside the engine (the engine runs one sequence at a time)
// makes it through call_now: at once unless the worker is inside a call
// that waits for the play-out; then it leaves the call to the worker.
// The gate's mutex guards only its own counters and is never held across
// anything else.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class EngineGate {
public:
    // Worker: waits while an operation holds the gate. False once closed.
    bool wait_open();
    // Worker: as wait_open, then marks an engine call under way until
    // leave(); `waits_for_play_out`: the call may wait for the chain to play
    // out what it was given (a play request, the exit's play-out).
    bool enter(bool waits_for_play_out = false);
    void leave();
    // Worker: enter, call, leave; false (no call) once closed.
    template <class Call>
    bool pass(Call&& call, bool waits_for_play_out = false) {
        if (!enter(waits_for_play_out)) return false;
        bool made = false;
        try {
            made = call();
        } catch (...) {
            leave();
            throw;
        }
        leave();
        return made;
    }

    // Operation: makes `call` at once, the worker starting no call
    // meanwhile, unless the worker is inside a call that waits for the
    // play-out (or the gate is closed): then false, and nothing is called.
    template <class Call>
    bool call_now(Call&& call) {
        if (!begin_call_now()) return false;
        struct End {
            EngineGate& gate;
            ~End() { gate.end_call_now(); }
        } end{*this};
        call();
        return true;
    }

    // Operation: the worker is inside a call that may wait for the play-out.
    bool worker_waits_for_play_out() const;

    // Operation: the worker starts nothing until release().
    void hold();
    // Operation: waits up to timeout_ms for the worker's call under way to
    // return; true when none is under way.
    bool wait_idle(std::uint32_t timeout_ms);
    void release();
    // For good: wait_open and enter return false from now on.
    void close();
    bool closed() const;
    // Counts the holds begun: a worker whose step was planned before an
    // operation stopped the engine sees the count change.
    std::uint64_t holds_begun() const;

private:
    bool begin_call_now();
    void end_call_now();
    bool worker_held() const { return (m_holds > 0 || m_calls_now > 0) && !m_closed; }

    // Upper bound of the worker's waits for a release (the release notifies).
    static constexpr std::chrono::milliseconds kRecheck{5};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holds = 0;
    std::uint64_t m_holds_begun = 0;
    int m_calls_now = 0;              // operations' calls under way (call_now)
    bool m_busy = false;
    bool m_busy_waits_for_play_out = false;
    bool m_closed = false;
};

}  // namespace platform
