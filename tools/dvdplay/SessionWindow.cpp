/*
 * Carries messages from the posting threads to the session's thread through a queue. A 2024 gets
 * its domain and serial before it is queued. The navigator pointer and the queue have separate
 * locks, never held together here.
 */
#include "SessionWindow.h"

#include "Helmsman.h"

namespace dvdplay {

void SessionWindow::watch(INavigator* navigator) {
    std::scoped_lock lock(m_watch_mutex);
    m_navigator = navigator;
}

void SessionWindow::post(platform::Message message) {
    Posted posted;
    if (message.id == platform::kMessageEndOfStream) {
        {
            // Held across the call so that watch(nullptr) waits for a read in progress. With no
            // navigator the domain stays 0, which PlayEnd treats as outside a title.
            std::scoped_lock lock(m_watch_mutex);
            if (m_navigator) m_navigator->GetDomain(&posted.end_of_stream.domain);
        }
        // Counted after the read, so a poll that read the count before this
        // 2024 was counted read the navigator before it was posted.
        posted.end_of_stream.serial = m_end_count.fetch_add(1) + 1;
    }
    posted.message = std::move(message);
    {
        std::scoped_lock lock(m_mutex);
        m_queue.push_back(std::move(posted));
    }
    m_cv.notify_one();
}

std::vector<SessionWindow::Posted> SessionWindow::wait_and_take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [this] { return m_woken || !m_queue.empty(); });
    // Cleared even when a message ended the wait, so take() uses up a pending wake too.
    m_woken = false;
    std::vector<Posted> taken(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    return taken;
}

std::vector<SessionWindow::Posted> SessionWindow::take() { return wait_and_take(std::chrono::milliseconds(0)); }

void SessionWindow::wake() {
    {
        std::scoped_lock lock(m_mutex);
        m_woken = true;
    }
    m_cv.notify_one();
}

}  // namespace dvdplay
