#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Wait.h"

// Window messages. A MessageTarget stands in for a window handle: engines
// post numbered messages with two integer parameters, and the owner (the
// GUI thread, or a test) takes them on its own thread. Posting never blocks
// on the receiver. A message about data that may change carries a copy of
// the data, never a pointer into the sender.
//
// A target must outlive every engine that was given it.
namespace platform {

// The engines' notifications to the video window.
inline constexpr std::uint32_t kMessageEndOfStream = 2024;     // the splitter's decoders have drained
inline constexpr std::uint32_t kMessageDisplayChange = 2026;   // display aspect or mode changed
inline constexpr std::uint32_t kMessageEngineError = 2027;     // ask the engine for its last error
inline constexpr std::uint32_t kMessageFrameBuffersReady = 2028;  // lparam: width << 16 | height
inline constexpr std::uint32_t kMessageGraphEvent = 1124;      // the media-graph engine has events

struct Message {
    std::uint32_t id = 0;
    std::intptr_t wparam = 0;
    std::intptr_t lparam = 0;
    std::vector<std::uint8_t> data;  // copied payload, when the sender gave one
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Called on the sender's thread, from any thread; must not block on the
    // receiver. Messages from one thread arrive in the order posted.
    virtual void post(Message message) = 0;
};

using WindowHandle = MessageTarget*;

// Queues posted messages for a receiver that drains them on its own thread.
class MessageQueue : public MessageTarget {
public:
    void post(Message message) override;
    // Waits up to timeout_ms (kInfinite: no time-out) for the next message.
    std::optional<Message> take(std::uint32_t timeout_ms);
    std::optional<Message> try_take();
    std::vector<Message> drain();  // every queued message, oldest first
    std::size_t size() const;
    // Optional hook run after each post (e.g. to wake a GUI event loop); it
    // runs on the posting thread and must not block. Set it before the
    // queue is handed to any sender.
    void set_wakeup(void (*wakeup)(void* ctx), void* ctx);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    void (*m_wakeup)(void*) = nullptr;
    void* m_wakeup_ctx = nullptr;
};

// PostMessage / SendNotifyMessage: both queue and return at once, so an
// engine thread never waits for the GUI; a null target drops the message
// and returns false.
bool post_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam);
bool send_notify_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam);
// Posts a copy of the `size` bytes at `data` (null allowed when size is 0)
// in Message::data, with lparam = size. The sender may change or free its
// data as soon as this returns.
bool post_message_with_data(WindowHandle target, std::uint32_t id, std::intptr_t wparam,
                            const void* data, std::size_t size);

}  // namespace platform
