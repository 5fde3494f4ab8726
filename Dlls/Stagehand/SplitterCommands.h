#pragma once
// The splitter's operations as the engine calls them, the gate that keeps
// calls away while the splitter is closed or initialised afresh, and the
// channel for the calls that switch or set something and give no answer
// (parameters, the window rectangle, run, pause).
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "SpInterface.h"

namespace stagehand {

// The splitter's operations, copied from its record once it is bound: the
// record's slots are written again by each SP_Initialize, which may run
// while another thread calls an operation.
struct SplitterOps {
    decltype(SpInterface::Start) start = nullptr;
    decltype(SpInterface::Close) close = nullptr;
    decltype(SpInterface::Run) run = nullptr;
    decltype(SpInterface::Pause) pause = nullptr;
    decltype(SpInterface::Stop) stop = nullptr;
    decltype(SpInterface::WaitEnd) wait_end = nullptr;
    decltype(SpInterface::SetWindowRect) set_window_rect = nullptr;
    decltype(SpInterface::SetParameter) set_parameter = nullptr;
    decltype(SpInterface::GetParameter) get_parameter = nullptr;
    decltype(SpInterface::Repaint) repaint = nullptr;
    decltype(SpInterface::GetTime) get_time = nullptr;
    decltype(SpInterface::GetTimeMs) get_time_ms = nullptr;  // may be missing: get_time's seconds then
    decltype(SpInterface::DataWritten) data_written = nullptr;
    decltype(SpInterface::Flush) flush = nullptr;
    decltype(SpInterface::CaptionStart) caption_start = nullptr;
    decltype(SpInterface::CaptionGetText) caption_get_text = nullptr;
    decltype(SpInterface::CaptionStop) caption_stop = nullptr;

    static SplitterOps of(const SpInterface& record);
};

// Calls into the splitter made outside a sequence pass the gate: SP_Close
// and SP_Initialize replace the splitter's whole state, so they wait until
// no call is under way and keep new ones waiting meanwhile; while the
// splitter is closed, calls are not made. A leaf lock: never held across a
// call.
class SplitterGate {
public:
    // False (the call is not to be made) while the splitter is closed.
    bool enter();
    void leave();
    // Before SP_Close or SP_Initialize: waits until no call is under way.
    void begin_change();
    // After it: open again, or closed.
    void end_change(bool open);

private:
    enum class State { Open, Changing, Closed };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Closed;
    int m_users = 0;
};

// Runs `call` through the gate; false when the splitter was closed.
template <class Call>
bool through(SplitterGate& gate, Call&& call) {
    if (!gate.enter()) return false;
    call();
    gate.leave();
    return true;
}

// Any thread queues commands, under the engine lock or not; they reach the
// splitter in the order they were queued. issue() makes the calls with no
// lock held: the first thread to issue sends everything queued, including
// what others queue meanwhile, and a later one either leaves its commands
// to it or (wait) waits until they have been sent.
class SplitterCommands {
public:
    void bind(const SplitterOps* ops, SplitterGate* gate) {
        m_ops = ops;
        m_gate = gate;
    }

    template <class T>
    void set(std::int32_t type, const T& value) {
        Command c{Kind::Parameter, type, std::vector<std::uint8_t>(sizeof value), 0};
        std::memcpy(c.bytes.data(), &value, sizeof value);
        put(std::move(c));
    }
    void set_null(std::int32_t type) { put(Command{Kind::Parameter, type, {}, 0}); }
    void window_rect(std::int32_t a, const orvex::Rect& dest, std::int32_t flag);
    void run() { put(Command{Kind::Run, 0, {}, 0}); }
    void pause() { put(Command{Kind::Pause, 0, {}, 0}); }

    // Commands queued and not yet made.
    bool pending() {
        std::scoped_lock lock(m_mutex);
        return m_issued != m_queued;
    }
    // Sends the queued commands. With wait, returns once every command
    // queued before the call has been made, by this thread or another.
    void issue(bool wait);

private:
    enum class Kind { Parameter, WindowRect, Run, Pause };
    struct Command {
        Kind kind;
        std::int32_t type;  // parameter type, or the rectangle call's first argument
        std::vector<std::uint8_t> bytes;
        std::int32_t flag;  // the rectangle call's last argument
    };
    void put(Command command);
    void send(const Command& command);

    const SplitterOps* m_ops = nullptr;
    SplitterGate* m_gate = nullptr;
    // A leaf lock: held only to queue and take commands, never across a call.
    std::mutex m_mutex;
    std::condition_variable m_sent;
    std::deque<Command> m_queue;
    std::uint64_t m_queued = 0;  // commands queued so far
    std::uint64_t m_issued = 0;  // of those, made
    bool m_issuing = false;
};

}  // namespace stagehand
