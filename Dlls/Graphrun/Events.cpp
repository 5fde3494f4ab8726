// The graph event queue.
#include "Events.h"

#include "IGraphPlayer.h"

namespace graphrun {

// Producers append under m_mutex and copy the owner pointer there, then post the message after
// unlocking, so the lock is never held while the platform code runs. The message carries no data:
// one take_all may drain several pushes, and a later message can then find the queue empty.
void EventQueue::set_owner(platform::MessageTarget* owner) {
    std::scoped_lock lock(m_mutex);
    m_owner = owner;
}

void EventQueue::push(GraphEvent event) {
    platform::MessageTarget* owner;
    {
        std::scoped_lock lock(m_mutex);
        m_events.push_back(event);
        owner = m_owner;
    }
    platform::post_message(owner, platform::kMessageGraphEvent, 0, 0);
}

void EventQueue::push_all(const std::vector<GraphEvent>& events) {
    if (events.empty()) return;
    platform::MessageTarget* owner;
    {
        std::scoped_lock lock(m_mutex);
        m_events.insert(m_events.end(), events.begin(), events.end());
        owner = m_owner;
    }
    platform::post_message(owner, platform::kMessageGraphEvent, 0, 0);
}

std::vector<GraphEvent> EventQueue::take_all() {
    std::scoped_lock lock(m_mutex);
    std::vector<GraphEvent> events(m_events.begin(), m_events.end());
    m_events.clear();
    return events;
}

void EventQueue::clear() {
    std::scoped_lock lock(m_mutex);
    m_events.clear();
}

}  // namespace graphrun
