/*
 * Holds decoded entries in the order pushed and answers by time which one is shown and when that
 * next changes. Slots change under the mutex; the room key is signalled after its release, so a
 * woken writer does not run into it.
 */
#include "SubpictureQueue.h"

#include <algorithm>

#include "Signal.h"

namespace orvex::pictor {

SubpictureQueue::PushResult SubpictureQueue::Push(std::shared_ptr<const SubpictureEntry> entry, std::int64_t start) {
    std::scoped_lock lock(m_lock);
    if (m_closed) return PushResult::Closed;
    if (m_slots.size() >= kCapacity) return PushResult::Full;
    // The end stays open until CutLast or EndAll lowers it. Serials go on counting across Clear,
    // so a new entry is not mistaken for one drawn earlier.
    m_slots.push_back(Slot{std::move(entry), start, kOpenEnd, m_nextSerial++});
    m_size.store(m_slots.size());
    return PushResult::Queued;
}

void SubpictureQueue::Close(bool keep) {
    {
        std::scoped_lock lock(m_lock);
        m_closed = true;
    }
    // Cleared after the flag is set: a Push in between is refused, so nothing is left behind.
    if (!keep) Clear();
}

void SubpictureQueue::Open(bool keep) {
    {
        std::scoped_lock lock(m_lock);
        m_closed = false;
    }
    if (!keep) Clear();
}

void SubpictureQueue::CutLast(std::int64_t t) {
    std::scoped_lock lock(m_lock);
    if (!m_slots.empty()) m_slots.back().end = std::min(m_slots.back().end, t);
}

void SubpictureQueue::EndAll(std::int64_t t) {
    std::scoped_lock lock(m_lock);
    for (Slot& s : m_slots) s.end = std::min(s.end, t);
}

void SubpictureQueue::Clear() {
    {
        std::scoped_lock lock(m_lock);
        m_slots.clear();
        m_size.store(0);
    }
    platform::signal(RoomKey());
}

bool SubpictureQueue::Expire(std::int64_t now) {
    bool dropped = false;
    {
        std::scoped_lock lock(m_lock);
        while (!m_slots.empty() && m_slots.front().end < now) {
            m_slots.pop_front();
            dropped = true;
        }
        m_size.store(m_slots.size());
    }
    if (dropped) platform::signal(RoomKey());
    return dropped;
}

SubpictureQueue::Shown SubpictureQueue::ShownAt(std::int64_t now) const {
    std::scoped_lock lock(m_lock);
    // Searched from the newest, so where times overlap the later entry wins.
    for (auto it = m_slots.rbegin(); it != m_slots.rend(); ++it)
        if (it->start <= now && now <= it->end) return {it->entry, it->serial};
    return {};
}

std::int64_t SubpictureQueue::NextChangeAfter(std::int64_t now) const {
    std::scoped_lock lock(m_lock);
    std::int64_t next = kOpenEnd;
    for (const Slot& s : m_slots) {
        if (s.start > now) next = std::min(next, s.start);
        // Ends are inclusive, so the change comes one tick later: an end of 900 gives 901. An open
        // end is skipped, as adding 1 would overflow.
        if (s.end != kOpenEnd && s.end >= now) next = std::min(next, s.end + 1);
    }
    return next;
}

}  // namespace orvex::pictor
