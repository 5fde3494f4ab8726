#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <vector>

// Window messages. A MessageTarget stands in for a window handle: engines
// post numbered messages (2024 end of stream, 2026 display change, 2027
// engine error, 2028 frame buffers ready, ...) with two integer parameters,
// and the owner (the GUI thread, or a test) takes them on its own thread.
// Posting never blocks on the receiver. A message about data that may
// change carries a copy of the data, never a pointer into the sender.
namespace platform {

struct Message {
    std::uint32_t id = 0;
    std::intptr_t wparam = 0;
    std::intptr_t lparam = 0;
    std::vector<std::uint8_t> data;  // copied payload, when the sender gave one
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void post(Message message) = 0;  // must not block
};

using WindowHandle = MessageTarget*;

// Queues posted messages for a receiver that drains them on its own thread.
class MessageQueue : public MessageTarget {
public:
    void post(Message message) override;
    // Waits up to timeout_ms for the next message.
    std::optional<Message> take(std::uint32_t timeout_ms);
    std::optional<Message> try_take();
    std::vector<Message> drain();  // every queued message, oldest first
    // Optional hook run after each post (e.g. to wake a GUI event loop); it
    // runs on the posting thread and must not block.
    void set_wakeup(void (*wakeup)(void* ctx), void* ctx);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    void (*m_wakeup)(void*) = nullptr;
    void* m_wakeup_ctx = nullptr;
};

// PostMessage / SendNotifyMessage: both queue and return at once; a null
// target drops the message and returns false.
bool post_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam);
bool send_notify_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam);
bool post_message_with_data(WindowHandle target, std::uint32_t id, std::intptr_t wparam,
                            const void* data, std::size_t size);

}  // namespace platform
