// The play-out wait. Once everything of an item is in the splitter's ring,
// the splitter's SP_WaitEnd returns when its decoders have played it out,
// which a paused splitter never does. The navigator pumps under its own
// lock, so the wait runs on a thread of the presenter's: Process only
// looks whether it has ended (waiting 100 ms at most), and every operation
// gets through meanwhile. A play, open, stop or StopNow makes the wait's
// answer stale (the item serial moves); a stop or flush ends the wait.
#include <chrono>

#include "Presenter.h"
#include "Signal.h"

namespace cdstage {
namespace {

constexpr std::uint32_t kPlayOutLookMs = 100;

}  // namespace

// Under the lock: asks for a play-out wait of the current item.
void VideoCdPresenter::request_play_out() {
    m_play_out = PlayOut::Waiting;
    m_play_out_wanted = m_item_serial;
    if (!m_play_out_thread.joinable()) m_play_out_thread = std::thread([this] { play_out_loop(); });
    m_play_out_changed.notify_all();
}

void VideoCdPresenter::play_out_loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_play_out_changed.wait(lock, [&] { return m_play_out_quit || m_play_out_wanted != m_play_out_taken; });
        if (m_play_out_quit) return;
        const std::uint64_t serial = m_play_out_wanted;
        m_play_out_taken = serial;
        m_play_out_busy = true;
        lock.unlock();
        m_sp->DataWritten();  // the end of input is news to the parse
        m_sp->WaitEnd();
        lock.lock();
        m_play_out_busy = false;
        if (serial == m_item_serial && m_play_out == PlayOut::Waiting) m_play_out = PlayOut::Done;
        m_changed.notify_all();
        platform::signal(&m_play_out);
    }
}

// Ends the thread; repeated flushes end a wait that began after the first.
void VideoCdPresenter::end_play_out_thread() {
    {
        std::lock_guard lock(m_mutex);
        m_play_out_quit = true;
    }
    m_play_out_changed.notify_all();
    if (!m_play_out_thread.joinable()) return;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (!m_play_out_busy) break;
        lock.unlock();
        if (splitter()) m_sp->Flush(1);
        lock.lock();
        m_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return !m_play_out_busy; });
    }
    m_play_out_thread.join();
}

// The pump's end of an item: the wait is asked for, then looked at.
int VideoCdPresenter::play_out(Step& step) {
    if (m_play_out == PlayOut::None) {
        m_sp->EndOfInput = 1;
        m_feed_armed = false;
        request_play_out();
    }
    if (m_play_out == PlayOut::Waiting) {
        const std::uint64_t generation = m_generation.load();
        release(step, false, [&] {
            platform::wait_until(&m_play_out, kPlayOutLookMs, [&] {
                return m_play_out.load() != PlayOut::Waiting || m_generation.load() != generation;
            });
        });
        if (step.lost || m_play_out != PlayOut::Done) return kCdstageRunning;
    }
    // Played out.
    m_play_out = PlayOut::None;
    m_sp->EndOfInput = 0;
    if (!(m_still_mode == 1 && m_replay_still)) {
        // Until something else starts, the item stays ended.
        m_play_out = PlayOut::Ended;
        return kCdstageEnded;
    }
    // A still plays twice: the first end replays it from its start.
    m_replay_still = false;
    const std::uint64_t generation = m_generation.load();
    step.lock.unlock();
    {
        Turn turn(*this);
        if (m_generation.load() == generation + 1) play(turn, 0, 0);
    }
    step.lock.lock();
    return kCdstageRunning;
}

// Under the lock: a new item, play or stop; an earlier wait's answer no
// longer counts.
void VideoCdPresenter::new_item_serial() {
    ++m_item_serial;
    m_play_out = PlayOut::None;
    platform::signal(&m_play_out);
}

}  // namespace cdstage
