#pragma once
// The engine's notification target as the splitter and its decoders see it.
// They keep the target they were started or opened with; the window that
// wants the messages may be set afterwards (the navigator's first play can
// start before its owner names the window), so they are given this relay,
// which forwards to whatever window is set when a message comes.
#include <atomic>

#include "Message.h"

namespace stagehand {

class NotifyRelay : public platform::MessageTarget {
public:
    void set(platform::MessageTarget* target) { m_target.store(target); }
    platform::MessageTarget* target() const { return m_target.load(); }
    // Dropped while no window is set, as a message to no window is.
    void post(platform::Message message) override {
        if (platform::MessageTarget* t = m_target.load()) t->post(std::move(message));
    }

private:
    std::atomic<platform::MessageTarget*> m_target{nullptr};
};

}  // namespace stagehand
