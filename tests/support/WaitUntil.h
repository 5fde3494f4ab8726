#pragma once
// The tests' one way to wait for what another thread (or an event loop)
// makes true: look at `done`, and between looks run `between` (by default a
// millisecond's sleep), until it holds or `limit` has passed; then the last
// look's answer. The limit only ends a wait that would hang: it is generous,
// so that a sanitizer build on a busy machine never reaches it while the
// condition is on its way. A test that expects nothing to happen waits for
// that with a short limit of its own.
#include <chrono>
#include <thread>

namespace orvex_test {

inline constexpr std::chrono::milliseconds kWaitLimit{20000};

template <class Done, class Between>
bool wait_until(Done&& done, std::chrono::milliseconds limit, Between&& between) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        between();
    }
    return true;
}

template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = kWaitLimit) {
    return wait_until(done, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

}  // namespace orvex_test
