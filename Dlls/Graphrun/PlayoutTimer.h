#pragma once
// Runs actions when the pipeline's clock reaches a running time. What the
// DVD source says about where it is (a new chapter, a menu) travels ahead of
// the pictures by the depth of the queues between them; it is reported when
// the pictures it belongs to play, not when the source reads them.
//
// Threads: `at` and `run_all_now` run on streaming threads; the actions run
// on the clock's thread (or the caller's, when they are due at once), one at
// a time and in the order they were given. The timer's lock is held while an
// action runs, so that the destructor, which cancels what waits, returns
// only when no action runs any more.
#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace graphrun {

class PlayoutTimer {
public:
    using Action = std::function<void()>;

    explicit PlayoutTimer(GstElement* pipeline);  // not owned: it outlives the timer
    ~PlayoutTimer();
    PlayoutTimer(const PlayoutTimer&) = delete;
    PlayoutTimer& operator=(const PlayoutTimer&) = delete;

    // Runs `action` when the pipeline's running time reaches `runningTime`;
    // at once when the pipeline has no clock (it has never played) or the
    // time is not known.
    void at(GstClockTime runningTime, Action action);
    // Runs every waiting action now, in order: a flush has overtaken them.
    void run_all_now();

private:
    struct Entry {
        std::uint64_t sequence = 0;
        GstClockID id = nullptr;  // a reference, released when the entry goes
        Action action;
    };
    struct Shared {
        std::mutex mutex;  // held while an action runs
        bool closed = false;
        std::uint64_t next = 1;
        std::deque<Entry> waiting;  // in sequence order
        // Runs the waiting entries up to `sequence`, with `mutex` held.
        void run_through(std::uint64_t sequence, std::deque<GstClockID>& done);
    };
    struct Ticket {
        std::shared_ptr<Shared> shared;
        std::uint64_t sequence;
    };
    static gboolean on_time(GstClock* clock, GstClockTime time, GstClockID id, gpointer ticket);

    GstElement* m_pipeline;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace graphrun
