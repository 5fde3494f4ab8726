#pragma once
// A notification window that is named after the engine has started: an
// engine's worker may fail before its owner has given it the window. A
// notification raised while no window is set is kept (once per message id)
// and posted when a window is set, so a failure in the first moments of a
// play is never lost. The lock guards only the window and the kept ids; no
// post is made while it is held.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Message.h"

namespace platform {

class NoticeWindow {
public:
    // Names the window (null: none); kept notifications go to it now.
    void set(WindowHandle window) {
        std::vector<std::uint32_t> kept;
        {
            std::scoped_lock lock(m_mutex);
            m_window = window;
            if (window) kept.swap(m_kept);
        }
        for (std::uint32_t id : kept) post_message(window, id, 0, 0);
    }
    WindowHandle get() const {
        std::scoped_lock lock(m_mutex);
        return m_window;
    }
    // Posts message `id` (no parameters), or keeps it until a window is set.
    void notify(std::uint32_t id) {
        WindowHandle window = nullptr;
        {
            std::scoped_lock lock(m_mutex);
            window = m_window;
            if (!window) {
                if (std::find(m_kept.begin(), m_kept.end(), id) == m_kept.end()) m_kept.push_back(id);
                return;
            }
        }
        post_message(window, id, 0, 0);
    }

private:
    mutable std::mutex m_mutex;
    WindowHandle m_window = nullptr;
    std::vector<std::uint32_t> m_kept;
};

}  // namespace platform
