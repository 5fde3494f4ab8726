#pragma once
// The caption browser's collector thread: takes the caption lines the DVD
// engine recognises and hands each to its receiver. The engine's fetch
// waits inside the engine until the subpicture side appends a line, caption
// delivery is switched off or the chain stops; the thread itself waits on its
// own condition variable while suspended or while the engine has nothing to
// give (a stopped chain answers at once), until Resume, Nudge or Stop.
//
// Threads: the owner (GUI) calls Resume, Suspend, Nudge and Stop; the
// collector thread calls `fetch` and `deliver` with no lock of its own held.
// `deliver` must not wait for the owner (the browser queues the line to the
// GUI thread). Stop first marks the end, then calls `unblock` (which makes a
// fetch in progress return: the engine's delivery off), then joins.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace app {

struct CaptionLine {
    std::string text;
    std::uint32_t time = 0;  // packed: hours, minutes, seconds, frames bytes
};

class CaptionCollector {
public:
    // True with a line; false when the engine has none to give now.
    using Fetch = std::function<bool(CaptionLine& line)>;
    using Deliver = std::function<void(CaptionLine line)>;
    using Unblock = std::function<void()>;

    // The thread starts suspended.
    CaptionCollector(Fetch fetch, Deliver deliver, Unblock unblock);
    ~CaptionCollector();
    CaptionCollector(const CaptionCollector&) = delete;
    CaptionCollector& operator=(const CaptionCollector&) = delete;

    void Resume();
    // The thread parks after the fetch in progress (the caller switches the
    // engine's delivery off, which ends it).
    void Suspend();
    // Tries the engine again after it answered with nothing (the chain may
    // have started since).
    void Nudge();
    // Ends and joins the thread; later calls do nothing.
    void Stop();

    bool Running() const;
    // Resumed, but resting after the source had nothing.
    bool Resting() const;
    // Times the thread has called `fetch`.
    std::uint64_t Fetches() const;

private:
    void Body();

    Fetch m_fetch;
    Deliver m_deliver;
    Unblock m_unblock;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;   // guarded by m_mutex
    bool m_idle = false;      // the engine had nothing; guarded by m_mutex
    bool m_stop = false;      // guarded by m_mutex
    std::uint64_t m_fetches = 0;  // guarded by m_mutex
    std::thread m_thread;     // last: starts after the fields above
};

}  // namespace app
