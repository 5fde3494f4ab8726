/*
 * Carries numbered messages from any sender's thread to a receiver through a mutex-guarded queue.
 * The free posting functions check their arguments, build a Message and give it to the target's
 * post; a MessageQueue appends it, wakes one waiting taker and then runs the optional hook. The
 * receiver takes messages singly or all at once, oldest first.
 */
#include "Message.h"

#include <chrono>

namespace platform {

void MessageQueue::post(Message message) {
    void (*wakeup)(void*);
    void* ctx;
    {
        std::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(message));
        // Hook and context are copied as a pair under the lock and used after it, so the hook may
        // call back into this queue without deadlocking.
        wakeup = m_wakeup;
        ctx = m_wakeup_ctx;
    }
    m_cv.notify_one();
    if (wakeup) wakeup(ctx);
}

std::optional<Message> MessageQueue::take(std::uint32_t timeout_ms) {
    std::unique_lock lock(m_mutex);
    // Tested before any waiting: a queued message is returned at once, and a time-out of 0 only
    // polls.
    auto ready = [this] { return !m_queue.empty(); };
    if (timeout_ms == kInfinite) {
        m_cv.wait(lock, ready);
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        return std::nullopt;
    }
    Message m = std::move(m_queue.front());
    m_queue.pop_front();
    return m;
}

std::optional<Message> MessageQueue::try_take() { return take(0); }

std::vector<Message> MessageQueue::drain() {
    std::scoped_lock lock(m_mutex);
    std::vector<Message> all(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
    // What remains are moved-from messages, which no later take may see.
    m_queue.clear();
    return all;
}

std::size_t MessageQueue::size() const {
    std::scoped_lock lock(m_mutex);
    return m_queue.size();
}

void MessageQueue::set_wakeup(void (*wakeup)(void* ctx), void* ctx) {
    std::scoped_lock lock(m_mutex);
    m_wakeup = wakeup;
    m_wakeup_ctx = ctx;
}

bool post_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam) {
    if (!target) return false;
    target->post(Message{id, wparam, lparam, {}});
    return true;
}

bool send_notify_message(WindowHandle target, std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam) {
    // Never delivered synchronously: the receiver always handles it on its
    // own thread, so the sender cannot be caught in the receiver's locks.
    return post_message(target, id, wparam, lparam);
}

bool post_message_with_data(WindowHandle target, std::uint32_t id, std::intptr_t wparam,
                            const void* data, std::size_t size) {
    // Null data with size 0 passes and posts an empty payload.
    if (!target || (size > 0 && !data)) return false;
    Message m{id, wparam, static_cast<std::intptr_t>(size), {}};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size > 0) m.data.assign(bytes, bytes + size);
    target->post(std::move(m));
    return true;
}

}  // namespace platform
