#pragma once
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

// A named thread owned by one object. It can be created suspended and
// resumed once the owner is complete. Stopping is cooperative: the body
// watches its stop token (or an event of the owner's), and join() waits for
// it. There is no terminate. The destructor requests stop and joins.
//
// The owner calls resume, join and the destructor from one thread; the other
// operations are safe from any thread.
namespace platform {

enum class ThreadPriority { Normal, AboveNormal, Highest };

class Thread {
public:
    using Body = std::function<void(std::stop_token)>;

    // Starts the thread running `body`, or holds it before its first
    // instruction until resume() when `suspended` is true. The name is shown
    // by debuggers and `top -H`; the system keeps its first 15 bytes.
    Thread(std::string name, Body body, bool suspended = false);
    // Requests stop and joins. A thread that was never resumed ends without
    // running its body. Called on the thread itself (the body destroying its
    // owner), it detaches instead of joining.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void resume();            // no effect unless suspended
    void request_stop();      // sets the stop token; does not wait
    void join();              // waits for the body to return; idempotent; no effect on the thread itself
    bool finished() const;    // the body has returned (or was skipped)
    bool on_this_thread() const;
    const std::string& name() const;
    // A hint, applied now or when the thread starts. Raising priority needs
    // privileges (CAP_SYS_NICE or RLIMIT_NICE) and is silently skipped
    // without them.
    void set_priority(ThreadPriority p);

private:
    struct State;
    static void run(State& state, std::stop_token stop);
    std::shared_ptr<State> m_state;  // shared with the running thread
};

// Names the calling thread (first 15 bytes), for threads not made by Thread.
void set_this_thread_name(std::string_view name);

// Sleeps the calling thread for at least `ms` milliseconds (0 yields).
void sleep_ms(unsigned ms);

}  // namespace platform
