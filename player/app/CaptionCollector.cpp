/*
 * Runs one worker loop that alternates between fetching a line and handing it on, steered by flags
 * under a single mutex. Owner calls change the flags and wake the loop, which reads them only
 * between fetches. An empty fetch parks the loop until a flag change lets it try again.
 */
#include "CaptionCollector.h"

#include <utility>

namespace app {

CaptionCollector::CaptionCollector(Fetch fetch, Deliver deliver, Unblock unblock)
    : m_fetch(std::move(fetch)), m_deliver(std::move(deliver)), m_unblock(std::move(unblock)),
      m_thread([this] { Body(); }) {}

CaptionCollector::~CaptionCollector() { Stop(); }

void CaptionCollector::Resume() {
    {
        std::scoped_lock lock(m_mutex);
        m_running = true;
        m_idle = false;
    }
    m_changed.notify_all();
}

void CaptionCollector::Suspend() {
    {
        std::scoped_lock lock(m_mutex);
        m_running = false;
    }
    m_changed.notify_all();
}

void CaptionCollector::Nudge() {
    {
        std::scoped_lock lock(m_mutex);
        m_idle = false;
    }
    m_changed.notify_all();
}

void CaptionCollector::Stop() {
    {
        std::scoped_lock lock(m_mutex);
        // A repeated Stop, such as the destructor's after an explicit one, ends here without
        // calling unblock again.
        if (m_stop && !m_thread.joinable()) return;
        m_stop = true;
    }
    m_changed.notify_all();
    // m_stop is already set, so a fetch released here leads the loop to its exit and the join can
    // finish.
    if (m_unblock) m_unblock();
    if (m_thread.joinable()) m_thread.join();
}

bool CaptionCollector::Running() const {
    std::scoped_lock lock(m_mutex);
    return m_running && !m_stop;
}

bool CaptionCollector::Resting() const {
    std::scoped_lock lock(m_mutex);
    return m_running && m_idle && !m_stop;
}

std::uint64_t CaptionCollector::Fetches() const {
    std::scoped_lock lock(m_mutex);
    return m_fetches;
}

void CaptionCollector::Body() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || (m_running && !m_idle); });
            if (m_stop) return;
            ++m_fetches;
        }
        CaptionLine line;
        const bool got = m_fetch(line);
        if (got) {
            m_deliver(std::move(line));
            continue;
        }
        std::scoped_lock lock(m_mutex);
        m_idle = true;
    }
}

}  // namespace app
