#pragma once
// A recording test double of the presentation engine, built as its own
// Stagehand.so in a folder that tests put first on the library search path.
// The navigator loads it by name; the test reaches the same instance through
// StagehandDouble_Control() and scripts its answers there.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Stagehand.h"

namespace stagehand_double {

struct PlayRecord {
    stagehand::tagPlayRequest request{};  // Items points into `items`
    std::vector<stagehand::tagVobEntry> items;
    bool resume = false;                  // PlayAt
    std::int32_t index = 0;               // PlayAt's sector index
};

struct Control {
    std::mutex mutex;  // guards everything below but the atomics
    std::vector<PlayRecord> plays;
    std::vector<std::string> calls;  // "Run", "StopNow", "SetSpeed 2000", "Control 13" ...
    // The pump: Process answers kMoreToDo this many times, then
    // kCellDelivered, for every play.
    int pump_calls = 2;
    int pumped = 0;
    int delivered = 0;  // kCellDelivered answers, all told
    std::int32_t speed = 1000;
    std::int32_t time_ms = 0;
    std::int32_t disabled_uops = 0;  // bit n set: user operation n prohibited by the PCI
    std::uint32_t play_result = 0;
    // Buttons: number -> command; ButtonCommand kinds 1-4 answer move_to,
    // kinds 5-8 answer the given (or point) button. As the engine does, a
    // number the menu does not have is answered 0 with nothing changed.
    std::map<int, std::array<std::uint8_t, 8>> buttons;
    int move_to = 0;
    bool auto_action = false;
    stagehand::tagButtonRequest highlight{};  // GetHighlight's answer
    bool highlight_valid = false;
    std::int32_t file_sector = 0;
    std::uint32_t file_sector_result = 0;
    std::uint32_t create_result = 0;
    // Process holds its caller this long (ms) while running, polling the
    // stop flag, to test the stop protocol against a running pump.
    int process_hold_ms = 0;
    // PlayItems and PlayAt hold their caller this long (ms) as a request
    // waiting for the last cell to play out does; a stop ends the wait and
    // the call answers kNotPlayedOut.
    int play_hold_ms = 0;
    // Control 13 (the play-out wait) holds its caller this long; with
    // playout_ignores_stop a stop does not end it (a splitter that waits
    // for a play-out the stopped chain never finishes).
    int playout_hold_ms = 0;
    bool playout_ignores_stop = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> in_process{false};
    std::atomic<int> holding{0};          // calls holding their caller now (Process, plays, Control 13)
    std::atomic<int> holding_play{0};     // of which plays
    std::atomic<int> holding_playout{0};  // of which Control 13
    std::atomic<bool> release{false};     // ends every hold at once
    std::atomic<int> engines_alive{0};

    void reset_script() {
        std::scoped_lock lock(mutex);
        plays.clear();
        calls.clear();
        pump_calls = 2;
        pumped = 0;
        speed = 1000;
        time_ms = 0;
        disabled_uops = 0;
        play_result = 0;
        buttons.clear();
        move_to = 0;
        auto_action = false;
        highlight = {};
        highlight_valid = false;
        file_sector = 0;
        file_sector_result = 0;
        create_result = 0;
        process_hold_ms = 0;
        play_hold_ms = 0;
        playout_hold_ms = 0;
        playout_ignores_stop = false;
        release = false;
    }
    std::vector<PlayRecord> plays_copy() {
        std::scoped_lock lock(mutex);
        return plays;
    }
    std::vector<std::string> calls_copy() {
        std::scoped_lock lock(mutex);
        return calls;
    }
};

}  // namespace stagehand_double

using StagehandDoubleControlFn = stagehand_double::Control* (*)();
