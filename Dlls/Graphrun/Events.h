#pragma once
// The hand-over of graph events from the graph's own threads (streaming
// threads, the bus's synchronous handler) to the player's thread: a queue
// that the graph fills and HandleGraphEvent empties. Each push posts
// platform::kMessageGraphEvent to the owner window, so the owner knows to drain it.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Message.h"

namespace graphrun {

struct GraphEvent {
    std::int32_t code = 0;   // kGraphEvent*
    std::int32_t param = 0;  // domain, title or chapter number
};

class EventQueue {
public:
    // The window that gets platform::kMessageGraphEvent (null: none). It must outlive
    // the graph that posts to it.
    void set_owner(platform::MessageTarget* owner);
    // Any thread; never blocks on the owner.
    void push(GraphEvent event);
    // Several events that belong together (a title change and its first
    // chapter): the owner takes all of them or none.
    void push_all(const std::vector<GraphEvent>& events);
    std::vector<GraphEvent> take_all();
    void clear();

private:
    std::mutex m_mutex;
    std::deque<GraphEvent> m_events;              // guarded by m_mutex
    platform::MessageTarget* m_owner = nullptr;   // guarded by m_mutex
};

}  // namespace graphrun
