#pragma once
// A recording stand-in for Cdstage, built as its own Cdstage.so. It plays
// an item for a set number of pumps, then reports the end on every pump.
// With `slow_ring` set, a pump waits (as the real one waits for room in the
// splitter's ring) until the ring drains, which it does only while not
// paused; StopNow ends the wait. It notes any call made while another is
// under way (the navigator must order its calls) and any pump made while
// paused.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct PresenterDoubleState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;  // "Open <path> <start> <end> <mode>", "Play 0 0", "Pause", ...
    std::uint32_t disc_mode = 0;
    int pumps_per_item = 3;
    bool slow_ring = false;
    std::uint32_t play_result = 0;
    std::int32_t time_seconds = 7;
    std::int32_t length_sectors = 750;
    // Under way.
    int pumps_left = 0;
    bool paused = false;
    bool stop_now = false;
    int in_call = 0;
    int overlapping_calls = 0;
    int pumps_while_paused = 0;
    int opens = 0;

    void reset() {
        std::scoped_lock lock(mutex);
        calls.clear();
        disc_mode = 0;
        pumps_per_item = 3;
        slow_ring = false;
        play_result = 0;
        pumps_left = 0;
        paused = stop_now = false;
        in_call = overlapping_calls = pumps_while_paused = opens = 0;
    }
};

using PresenterDoubleStateFn = PresenterDoubleState* (*)();
