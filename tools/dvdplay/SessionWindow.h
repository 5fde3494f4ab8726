#pragma once
// The session's stand-in for the video window: the message target handed
// to the navigator. It queues what the engines post, wakes the session's
// thread at each post, and notes the navigator's domain when a 2024 is
// posted (PlayEnd tells a cell join from a title's end by it).
//
// post() runs on the engines' threads. It reads the navigator's domain,
// which the navigator answers from an atomic without its lock, so a post
// never waits for the navigator.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "Message.h"
#include "PlayEnd.h"

class INavigator;

namespace dvdplay {

class SessionWindow final : public platform::MessageTarget {
public:
    struct Posted {
        platform::Message message;
        EndOfStream end_of_stream;  // for a 2024: its serial and the domain at the post
    };

    // Starts (a navigator) or stops (null) the domain reads of post(); after
    // watch(nullptr) returns no post reads the old navigator any more.
    void watch(INavigator* navigator);

    void post(platform::Message message) override;

    // Waits until something was posted or wake() was called, at most
    // `timeout`, and takes every queued message.
    std::vector<Posted> wait_and_take(std::chrono::milliseconds timeout);
    std::vector<Posted> take();
    // Ends the current or next wait_and_take at once.
    void wake();

    // 2024s posted so far.
    std::uint64_t end_of_stream_count() const { return m_end_count.load(); }

private:
    std::mutex m_watch_mutex;  // guards m_navigator; held only across its GetDomain
    INavigator* m_navigator = nullptr;

    std::mutex m_mutex;  // guards m_queue and m_woken
    std::condition_variable m_cv;
    std::deque<Posted> m_queue;
    bool m_woken = false;
    std::atomic<std::uint64_t> m_end_count{0};
};

}  // namespace dvdplay
