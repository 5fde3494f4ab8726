#pragma once
#include <chrono>
#include <cstdint>

// Measures real time in tests. Timing assertions check lower bounds tightly
// and upper bounds loosely: the test machine may be loaded.
namespace platform_test {

inline constexpr std::int64_t kGenerousMs = 3000;  // upper bound for "promptly"

class Stopwatch {
public:
    std::int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace platform_test
