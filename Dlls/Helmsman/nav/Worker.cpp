// The worker thread and its step: the sequencer under the navigator's lock,
// the engine calls it recorded and the engine's pump without it.
#include "Navigator.h"

#include "Debug.h"

namespace helmsman {

void Navigator::worker_body() {
    m_running = true;
    for (;;) {
        // Operations set the wake event after changing navigation; a step
        // that moved on rests for 0 ms, a timed still or cell end for the
        // time left, anything else until woken.
        const int which = platform::wait_any({m_stop_event.get(), m_wake_event.get()}, m_rest_ms.load());
        if (which == 0 || which == platform::kWaitFailed) break;
        Process();
    }
    m_running = false;
}

void Navigator::stop_worker() {
    if (!m_worker) return;
    if (m_stop_event) m_stop_event->set();
    m_worker->resume();  // a worker that was never resumed ends at once
    m_worker->join();
    m_worker.reset();
}

std::uint32_t Navigator::Process() {
    if (closed()) return kNoEngine;
    return step();
}

std::uint32_t Navigator::step() {
    // An operation that stops the engine finishes first.
    if (!m_gate.wait_open()) {
        m_rest_ms = platform::kInfinite;
        return kNoEngine;
    }
    const std::uint64_t planned = m_gate.holds_begun();
    // A delivered cell plays on in the chain: its clock, read without the
    // lock, tells the step how far.
    std::int32_t clock = -1;
    if (m_engine && m_seq.state() == SeqState::CellDelivered)
        m_gate.pass([&] {
            clock = Sequencer::read_chain_clock(*m_engine);
            return true;
        });
    StepNeeds needs;
    bool ok = false;
    std::unique_lock lock(m_lock);
    const bool exited = m_seq.run_state() == RunState::Exited;
    if (!exited) {
        m_seq.note_chain_clock(clock);
        ok = m_seq.prepare_step(nullptr, needs);
        if (needs.probe) {
            // The button check asks the engine: without the lock.
            lock.unlock();
            ButtonProbe probe;
            m_gate.pass([&] {
                probe = Sequencer::read_buttons(*m_engine, needs);
                return true;
            });
            lock.lock();
            ok = m_seq.prepare_step(&probe, needs);
        }
    }
    std::vector<EngineCall> calls = m_seq.take_engine_calls();
    // Calls made in this step may start a cell (an operation's jump recorded
    // while the step was planned): the worker steps again at once then,
    // whatever the step itself came to.
    const bool made_calls = !calls.empty();
    lock.unlock();
    make_recorded_calls(calls);
    if (exited || m_seq.run_state() == RunState::Exited) {
        // The exit's calls (its play-out, the engine's close) were made
        // with those of the step that exited; then the worker ends.
        m_rest_ms = platform::kInfinite;
        m_stop_event->set();
        return exited ? kExited : kOk;
    }
    std::int32_t result = stagehand::kMoreToDo;
    bool pumped = false;
    if (needs.pump) {
        // The pump can wait on the splitter for a long while (room in its
        // ring); the stop protocol ends it through IPresEngine::StopNow.
        pumped = m_gate.pass([&] {
            // An operation that stopped the engine since the step was planned
            // may have moved navigation on: the step is planned again.
            if (m_gate.holds_begun() != planned || m_seq.state() != SeqState::Playing ||
                !m_seq.play_current(needs.serial))
                return false;
            m_engine->Process(&result);
            return true;
        });
    }
    if (pumped) platform::debug_printf("Helmsman: pump (play %llu): %d\n", static_cast<unsigned long long>(needs.serial), result);
    lock.lock();
    if (pumped) ok = m_seq.finish_pump(result, needs.serial);
    calls = m_seq.take_engine_calls();
    m_rest_ms = made_calls || !calls.empty() ? 0 : m_seq.wait_ms();
    lock.unlock();
    make_recorded_calls(calls);
    if (m_seq.run_state() == RunState::Exited) {
        m_rest_ms = platform::kInfinite;
        m_stop_event->set();
    }
    return ok ? kOk : kNotPossible;
}

void Navigator::make_recorded_calls(std::vector<EngineCall>& calls) {
    if (calls.empty() || !m_engine) return;
    make_engine_calls(
        m_seq, *m_engine, calls,
        [&](auto&& section) {
            std::scoped_lock lock(m_lock);
            return section();
        },
        [&](auto&& call, bool waits_for_play_out) { return m_gate.pass(call, waits_for_play_out); });
}

}  // namespace helmsman
