// Operations that stop the engine before they change navigation.
#include "Navigator.h"

namespace helmsman {
namespace {

// A call that started after the stop (between the worker's gate check and
// the call) is stopped again after this long, a few times at most; each
// stop ends the engine's waits below it.
constexpr std::uint32_t kStopAgainMs = 20;
constexpr int kStopAttempts = 10;

}  // namespace

void Navigator::stop_engine_now() {
    m_engine->StopNow(1);
    for (int attempt = 1; attempt < kStopAttempts && !m_gate.wait_idle(kStopAgainMs); ++attempt)
        m_engine->StopNow(1);
}

void Navigator::overtake_play_out(std::uint64_t before) {
    if (!m_engine || !m_gate.worker_waits_for_play_out()) return;
    // With the gate held the worker starts no call: the stop meets the wait
    // under way (a play the stop cut short is sent again). Once the jump's
    // play has started nothing is stopped. The engine is run again as after
    // any stop that played nothing, in case the jump's play had just been run.
    m_gate.hold();
    if (m_gate.worker_waits_for_play_out() && !m_seq.started_since(before)) {
        m_seq.set_engine_status(EngineStatus::Stopping);
        stop_engine_now();
        m_engine->Run();
        m_seq.set_engine_status(EngineStatus::Running);
    }
    m_gate.release();
    wake();
}

Navigator::StopProtocol::StopProtocol(Navigator& nav) : m_nav(nav) {
    nav.m_seq.set_engine_status(EngineStatus::Stopping);
    nav.m_gate.hold();
    if (nav.m_engine) nav.stop_engine_now();
    lock();
}

void Navigator::StopProtocol::lock() {
    if (m_lock.owns_lock()) return;
    m_lock = std::unique_lock<platform::CriticalSection>(m_nav.m_lock);
    m_nav.m_seq.set_engine_status(EngineStatus::StoppedForUser);
}

void Navigator::StopProtocol::unlock() {
    if (m_lock.owns_lock()) m_lock.unlock();
}

Navigator::StopProtocol::~StopProtocol() {
    unlock();
    if (!m_ok && m_nav.m_engine) m_nav.m_engine->Run();
    m_nav.m_seq.set_engine_status(EngineStatus::Running);
    m_nav.m_gate.release();
    m_nav.wake();
}

std::uint32_t Navigator::Stop() {
    if (closed()) return kNoEngine;
    m_seq.set_engine_status(EngineStatus::Stopping);
    // After a stop the engine is only closed: the gate stays shut, so the
    // worker makes no call any more (a play-out it recorded included).
    m_gate.close();
    if (m_engine) stop_engine_now();
    {
        std::scoped_lock lock(m_lock);
        m_seq.set_engine_status(EngineStatus::StoppedForUser);
        m_seq.stop();
    }
    // Nothing is left to play out after the engine's stop: no play-out wait.
    if (m_engine) m_engine->Close();
    m_rest_ms = platform::kInfinite;
    if (m_stop_event) m_stop_event->set();
    return kOk;
}

}  // namespace helmsman
