#pragma once
#include <cstdint>

// Time-outs and results shared by every wait of the platform layer
// (events, semaphores, message queues).
namespace platform {

// A time-out in milliseconds that never expires.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Results of wait_any besides the index of the event taken.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;  // no events, or a null one

}  // namespace platform
