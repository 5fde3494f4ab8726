#pragma once
// The splitter double the file player loads as "Sieve" from its own folder.
// It keeps every call, snapshots the ring at each SP_Start, and either
// drains the ring on a consumer thread of its own (as the parsing thread
// does) or leaves it to the test. Scan verdicts of SP_DataWritten come
// from a script. The test reaches the same instance through
// SieveDouble_State.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SpInterface.h"

struct SieveDoubleState {
    enum Call : std::int32_t { kStart = 1000, kStop, kReset, kRun, kPause, kDataWrittenEnter, kDataWrittenLeave, kClose };

    struct Event {
        std::int32_t call;   // a Call, or an SP_SetParameter type
        std::int32_t value;  // the parameter's first word, or the end-of-input flag at DataWritten
    };
    struct StartFill {
        std::uint32_t write_index;
        std::vector<std::uint8_t> head;  // the first bytes of the ring
    };

    std::mutex mutex;
    std::condition_variable changed;
    SpInterface* record = nullptr;
    std::vector<Event> events;
    std::vector<StartFill> starts;
    std::vector<std::uint8_t> received;  // bytes taken out of the ring, in order
    // Bytes of each SP_DataWritten's new data at scan speed (from the write
    // index at the last call), for following the jumps.
    std::vector<std::vector<std::uint8_t>> scan_writes;
    std::uint32_t last_write = 0;
    std::int32_t speed = 1000;
    std::int32_t seconds = 0;
    std::int32_t end_of_input_notices = 0;  // SP_DataWritten calls that found the end of input set
    // Scan verdicts answered in turn by SP_DataWritten above normal speed
    // (the last repeats); empty: 0.
    std::vector<std::uint32_t> verdicts;
    std::size_t next_verdict = 0;
    bool consume = true;        // the consumer thread drains the ring
    bool hold_data_written = false;  // SP_DataWritten waits while set
    bool data_written_held = false;

    std::size_t count(std::int32_t call) {
        std::scoped_lock lock(mutex);
        std::size_t n = 0;
        for (const Event& e : events) n += e.call == call;
        return n;
    }
    template <class Pred>
    bool wait_for(Pred pred, int seconds_limit = 20) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds_limit), pred);
    }
    void release_data_written() {
        std::scoped_lock lock(mutex);
        hold_data_written = false;
        changed.notify_all();
    }
    void clear() {
        std::scoped_lock lock(mutex);
        events.clear();
        starts.clear();
        received.clear();
        scan_writes.clear();
        verdicts.clear();
        next_verdict = 0;
        end_of_input_notices = 0;
        consume = true;
        hold_data_written = false;
        data_written_held = false;
        seconds = 0;
        changed.notify_all();
    }
};

using SieveDoubleStateFn = SieveDoubleState* (*)();
