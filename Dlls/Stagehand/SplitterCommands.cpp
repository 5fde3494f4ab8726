/*
 * Queues splitter calls from several threads and makes them in order, one sender at a time.
 * Callers put commands, issue drains the queue, and send passes each command through the gate,
 * which holds calls back during a change. Neither the queue's lock nor the gate's is held while a
 * splitter operation runs.
 */
#include "SplitterCommands.h"

namespace stagehand {

SplitterOps SplitterOps::of(const SpInterface& r) {
    SplitterOps ops;
    ops.start = r.Start;
    ops.close = r.Close;
    ops.run = r.Run;
    ops.pause = r.Pause;
    ops.stop = r.Stop;
    ops.wait_end = r.WaitEnd;
    ops.set_window_rect = r.SetWindowRect;
    ops.set_parameter = r.SetParameter;
    ops.get_parameter = r.GetParameter;
    ops.repaint = r.Repaint;
    ops.get_time = r.GetTime;
    ops.get_time_ms = r.GetTimeMs;
    ops.data_written = r.DataWritten;
    ops.flush = r.Flush;
    ops.caption_start = r.CaptionStart;
    ops.caption_get_text = r.CaptionGetText;
    ops.caption_stop = r.CaptionStop;
    return ops;
}

bool SplitterGate::enter() {
    std::unique_lock lock(m_mutex);
    // Calls that arrive during a change wait for its outcome, which end_change sets.
    m_changed.wait(lock, [&] { return m_state != State::Changing; });
    if (m_state == State::Closed) return false;
    ++m_users;
    return true;
}

void SplitterGate::leave() {
    std::scoped_lock lock(m_mutex);
    if (--m_users == 0) m_changed.notify_all();
}

void SplitterGate::begin_change() {
    std::unique_lock lock(m_mutex);
    m_state = State::Changing;
    // Changing already blocks new entries, so the user count can only fall. A thread between its
    // own enter and leave would wait here forever.
    m_changed.wait(lock, [&] { return m_users == 0; });
}

void SplitterGate::end_change(bool open) {
    {
        std::scoped_lock lock(m_mutex);
        m_state = open ? State::Open : State::Closed;
    }
    m_changed.notify_all();
}

void SplitterCommands::window_rect(std::int32_t a, const orvex::Rect& dest, std::int32_t flag) {
    Command c{Kind::WindowRect, a, std::vector<std::uint8_t>(sizeof dest), flag};
    std::memcpy(c.bytes.data(), &dest, sizeof dest);
    put(std::move(c));
}

void SplitterCommands::put(Command command) {
    std::scoped_lock lock(m_mutex);
    m_queue.push_back(std::move(command));
    ++m_queued;
}

void SplitterCommands::issue(bool wait) {
    std::unique_lock lock(m_mutex);
    // With 5 commands made and 8 queued, the target is 8; a waiting caller need not wait for a
    // ninth.
    const std::uint64_t mine = m_queued;
    while (m_issued < mine) {
        if (m_issuing) {
            // Another thread is sending: it sends ours too.
            if (!wait) return;
            m_sent.wait(lock);
            continue;
        }
        m_issuing = true;
        while (!m_queue.empty()) {
            Command c = std::move(m_queue.front());
            m_queue.pop_front();
            // Others can queue during the call, while m_issuing keeps them from sending out of
            // order.
            lock.unlock();
            send(c);
            lock.lock();
            ++m_issued;
            m_sent.notify_all();
        }
        m_issuing = false;
    }
}

void SplitterCommands::send(const Command& c) {
    // A command met by a closed gate is dropped, yet issue still counts it as made, so waiters are
    // released.
    if (!m_ops || !m_gate || !m_gate->enter()) return;
    switch (c.kind) {
    // Empty bytes come from set_null and reach the splitter as a null pointer.
    case Kind::Parameter: m_ops->set_parameter(c.type, c.bytes.empty() ? nullptr : c.bytes.data()); break;
    case Kind::WindowRect: {
        orvex::Rect dest;
        std::memcpy(&dest, c.bytes.data(), sizeof dest);
        m_ops->set_window_rect(c.type, &dest, c.flag);
        break;
    }
    case Kind::Run: m_ops->run(); break;
    case Kind::Pause: m_ops->pause(); break;
    }
    m_gate->leave();
}

}  // namespace stagehand
