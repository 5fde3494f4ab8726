#include "Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "linux/ThreadOs.h"

namespace platform {

struct Thread::State {
    State(std::string n, Body b, bool suspended) : name(std::move(n)), body(std::move(b)), released(!suspended) {}

    const std::string name;
    Body body;

    std::mutex gate_mutex;
    std::condition_variable_any gate;
    bool released;  // guarded by gate_mutex: resumed, or never suspended

    std::mutex priority_mutex;
    ThreadPriority priority = ThreadPriority::Normal;  // guarded by priority_mutex
    bool priority_given = false;                        // guarded by priority_mutex
    int os_id = 0;  // guarded by priority_mutex; 0 while not running

    std::atomic<bool> finished{false};
    std::atomic<std::thread::id> id{};  // set by the thread itself as it starts
    std::stop_source stop;  // made before the thread, so a body may stop itself at once
    std::thread thread;     // joined or detached before the state ends
};

Thread::Thread(std::string name, Body body, bool suspended)
    : m_state(std::make_shared<State>(std::move(name), std::move(body), suspended)) {
    // The thread shares the state, so it stays valid even when the owner is
    // destroyed on this very thread and has to detach.
    m_state->thread = std::thread([s = m_state] { run(*s, s->stop.get_token()); });
}

Thread::~Thread() {
    request_stop();
    if (on_this_thread()) {
        m_state->thread.detach();
    } else {
        join();
    }
}

void Thread::resume() {
    // Held locally: once released, the body may destroy this Thread object.
    std::shared_ptr<State> state = m_state;
    {
        std::scoped_lock lock(state->gate_mutex);
        if (state->released) return;
        state->released = true;
    }
    state->gate.notify_all();
}

void Thread::request_stop() { m_state->stop.request_stop(); }

void Thread::join() {
    if (m_state->thread.joinable() && !on_this_thread()) m_state->thread.join();
}

bool Thread::finished() const { return m_state->finished.load(std::memory_order_acquire); }

bool Thread::on_this_thread() const {
    return m_state->id.load(std::memory_order_acquire) == std::this_thread::get_id();
}

const std::string& Thread::name() const { return m_state->name; }

void Thread::set_priority(ThreadPriority p) {
    std::scoped_lock lock(m_state->priority_mutex);
    m_state->priority = p;
    m_state->priority_given = true;
    if (m_state->os_id != 0) os::set_thread_priority(m_state->os_id, p);
}

void Thread::run(State& s, std::stop_token stop) {
    s.id.store(std::this_thread::get_id(), std::memory_order_release);
    os::name_this_thread(s.name);
    {
        std::scoped_lock lock(s.priority_mutex);
        s.os_id = os::this_thread_os_id();
        if (s.priority_given) os::set_thread_priority(s.os_id, s.priority);
    }
    bool released;
    {
        std::unique_lock lock(s.gate_mutex);
        // Wakes on resume() or on a stop request, whichever comes first.
        released = s.gate.wait(lock, stop, [&] { return s.released; });
    }
    if (released) s.body(stop);
    s.body = nullptr;  // release what the body captured on this thread
    {
        // The kernel may hand the id to a new thread: stop steering it.
        std::scoped_lock lock(s.priority_mutex);
        s.os_id = 0;
    }
    s.finished.store(true, std::memory_order_release);
}

void set_this_thread_name(std::string_view name) { os::name_this_thread(name); }

void sleep_ms(unsigned ms) {
    if (ms == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace platform
