#pragma once
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

// A named thread owned by one object. It can be created suspended and
// resumed once the owner is complete. Stopping is cooperative: the body
// watches its stop token (or an event of the owner's), and join() waits for
// it. There is no terminate. The destructor requests stop and joins.
namespace platform {

enum class ThreadPriority { Normal, AboveNormal, Highest };

class Thread {
public:
    using Body = std::function<void(std::stop_token)>;

    // Starts the thread running `body`, or holds it before its first
    // instruction until resume() when `suspended` is true.
    Thread(std::string name, Body body, bool suspended = false);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void resume();            // no effect unless suspended
    void request_stop();      // sets the stop token; does not wait
    void join();              // waits for the body to return; idempotent
    bool finished() const;    // the body has returned
    bool on_this_thread() const;
    void set_priority(ThreadPriority p);  // a hint; may be ignored without privileges

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Sleeps the calling thread for at least `ms` milliseconds (0 yields).
void sleep_ms(unsigned ms);

}  // namespace platform
