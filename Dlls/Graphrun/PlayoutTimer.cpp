// Actions at a running time of the pipeline's clock.
#include "PlayoutTimer.h"

#include <utility>

namespace graphrun {
namespace {

// Call this with the timer's lock released. Dropping the last reference to an id also deletes its
// Ticket, and that may hold the last share of Shared, mutex included.
void release_ids(std::deque<GstClockID>& ids, bool cancel) {
    for (GstClockID id : ids) {
        if (cancel) gst_clock_id_unschedule(id);
        gst_clock_id_unref(id);
    }
    ids.clear();
}

}  // namespace

PlayoutTimer::PlayoutTimer(GstElement* pipeline) : m_pipeline(pipeline) {}

PlayoutTimer::~PlayoutTimer() {
    std::deque<GstClockID> ids;
    {
        std::scoped_lock lock(m_shared->mutex);  // waits for an action that runs
        m_shared->closed = true;
        for (Entry& entry : m_shared->waiting) ids.push_back(entry.id);
        m_shared->waiting.clear();
    }
    release_ids(ids, true);
}

// Runs earlier entries along with the one asked for, which keeps the order. With 4, 5 and 6
// waiting, a call for 5 runs 4 and 5; the later call for 4 finds 6 in front and does nothing.
void PlayoutTimer::Shared::run_through(std::uint64_t sequence, std::deque<GstClockID>& done) {
    while (!closed && !waiting.empty() && waiting.front().sequence <= sequence) {
        Entry entry = std::move(waiting.front());
        waiting.pop_front();
        if (entry.id) done.push_back(entry.id);
        // The lock is held here and isn't recursive, so an action must not call back into this
        // timer or destroy it.
        entry.action();
    }
}

void PlayoutTimer::at(GstClockTime runningTime, Action action) {
    GstClock* clock = gst_element_get_clock(m_pipeline);
    const GstClockTime base = gst_element_get_base_time(m_pipeline);
    GstClockID id = nullptr;
    // Clock ids take absolute time: a base of 100 s and a running time of 5 s give 105 s.
    if (clock && GST_CLOCK_TIME_IS_VALID(runningTime) && GST_CLOCK_TIME_IS_VALID(base))
        id = gst_clock_new_single_shot_id(clock, base + runningTime);
    if (clock) gst_object_unref(clock);

    std::uint64_t sequence = 0;
    std::deque<GstClockID> done;
    {
        std::scoped_lock lock(m_shared->mutex);
        if (m_shared->closed) {
            if (id) gst_clock_id_unref(id);
            return;
        }
        sequence = m_shared->next++;
        // The entry gets its own reference. Once the lock is dropped another thread may run the
        // entry and release that one, while the local reference keeps `id` usable for the wait
        // below.
        m_shared->waiting.push_back({sequence, id ? gst_clock_id_ref(id) : nullptr, std::move(action)});
        if (!id) m_shared->run_through(sequence, done);
    }
    release_ids(done, false);
    if (!id) return;
    auto* ticket = new Ticket{m_shared, sequence};  // owned by the clock entry from here
    if (gst_clock_id_wait_async(id, &PlayoutTimer::on_time, ticket,
                                [](gpointer t) { delete static_cast<Ticket*>(t); }) != GST_CLOCK_OK) {
        // Not scheduled (the clock refused it): due now.
        std::scoped_lock lock(m_shared->mutex);
        // Harmless if the entry has already run, for instance through run_all_now: its sequence is
        // no longer waiting.
        m_shared->run_through(sequence, done);
    }
    gst_clock_id_unref(id);
    release_ids(done, false);
}

void PlayoutTimer::run_all_now() {
    std::deque<GstClockID> done;
    {
        std::scoped_lock lock(m_shared->mutex);
        if (!m_shared->waiting.empty()) m_shared->run_through(m_shared->waiting.back().sequence, done);
    }
    release_ids(done, true);
}

// The ticket's share keeps the mutex and queue alive even if the timer is destroyed first;
// `closed` then keeps actions from running.
gboolean PlayoutTimer::on_time(GstClock*, GstClockTime, GstClockID, gpointer data) {
    const auto* ticket = static_cast<const Ticket*>(data);
    std::deque<GstClockID> done;
    {
        std::scoped_lock lock(ticket->shared->mutex);
        ticket->shared->run_through(ticket->sequence, done);
    }
    // This entry's own id is among them: the clock holds its own reference
    // while the callback runs.
    release_ids(done, false);
    return TRUE;
}

}  // namespace graphrun
