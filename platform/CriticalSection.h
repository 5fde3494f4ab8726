#pragma once
#include <mutex>

// A recursive lock, usable with std::scoped_lock. Its address travels
// between libraries (the disc-access lock), so it is a plain class of the
// platform library rather than a std type in each library.
namespace platform {

class CriticalSection {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    // The engines' own spelling, for code that enters and leaves by hand.
    void enter() { lock(); }
    void leave() { unlock(); }

private:
    std::recursive_mutex m_mutex;
};

}  // namespace platform
