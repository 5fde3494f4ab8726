#pragma once
// The splitter test double, loaded by the engine as "Sieve" from its own
// folder. It keeps what reaches its input ring and every call it gets; the
// test reaches the same instance through FakeSieve_State.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Signal.h"
#include "SpInterface.h"

struct FakeSieveCall {
    std::int32_t type;                // SP_SetParameter type, or one of the kCall values
    std::vector<std::int32_t> ints;   // the first words of the value
    std::vector<std::uint8_t> bytes;  // the value's bytes (palette, highlight, display record)
};

struct FakeSieveState {
    static constexpr std::int32_t kCallStart = 1000, kCallStop = 1001, kCallRun = 1002, kCallPause = 1003,
                                  kCallFlush = 1004, kCallClose = 1005, kCallWaitEnd = 1006;

    std::mutex mutex;
    std::condition_variable changed;
    SpInterface* record = nullptr;
    std::vector<FakeSieveCall> calls;
    std::vector<std::uint8_t> received;     // bytes taken out of the ring, in order
    std::int32_t wait_end_result = 1;
    std::int32_t seconds = 0, discontinuity = 0;
    std::int32_t data_written = 0;          // SP_DataWritten calls
    std::int32_t initialized = 0;           // SP_Initialize calls
    // SP_DataWritten at scan speed parses at once, as the splitter does: the
    // ring is drained. At normal speed the splitter parses on its own
    // thread; the test drains.
    bool drain_on_data_written = true;
    // What SP_DataWritten answers at scan speed (the scan verdict).
    std::uint32_t scan_answer = 0;
    std::int32_t speed = 1000;  // the last SP_SetParameter type 8
    std::vector<std::uint32_t> start_fill;  // bytes in the ring at each SP_Start
    std::vector<std::uint32_t> wait_end_fill;  // bytes in the ring at each SP_WaitEnd
    platform::MessageTarget* start_notify = nullptr;  // the target the last SP_Start was given
    // A call of this kind (kCallStop, kCallWaitEnd, kCallStart, kCallFlush)
    // blocks until the test opens the gate. A flush opens it for SP_WaitEnd,
    // which then answers 0, as the splitter's wait does when a flush ends it.
    std::int32_t gate = 0;
    bool gate_reached = false;
    bool wait_end_flushed = false;
    // The control calls (start, stop, run, pause, flush) under way, and how
    // many began while another was under way: the splitter takes them one
    // at a time.
    std::int32_t control_calls_inside = 0;
    std::int32_t control_overlaps = 0;

    void enter_control() {
        std::lock_guard lock(mutex);
        if (control_calls_inside > 0) ++control_overlaps;
        ++control_calls_inside;
    }
    void leave_control() {
        std::lock_guard lock(mutex);
        --control_calls_inside;
    }

    // Moves everything between the read and write index into `received`.
    void drain() {
        std::lock_guard lock(mutex);
        if (!record || !record->RingBase) return;
        std::uint32_t r = record->ReadIndex, w = record->WriteIndex;
        while (r != w) {
            std::uint32_t end = w > r ? w : SpInterface::kRingSize;
            received.insert(received.end(), record->RingBase + r, record->RingBase + end);
            r = end & SpInterface::kRingMask;
        }
        record->ReadIndex = r;
        platform::signal(&record->ReadIndex);
    }
    // Free bytes in the input ring (an empty ring counts as all free).
    std::uint32_t room() {
        std::lock_guard lock(mutex);
        if (!record) return 0;
        std::uint32_t free = (record->ReadIndex - record->WriteIndex) & SpInterface::kRingMask;
        return free == 0 ? SpInterface::kRingSize : free;
    }
    // Blocks the caller while the gate is set for `kind`.
    void pass_gate(std::int32_t kind) {
        std::unique_lock lock(mutex);
        if (gate != kind) return;
        gate_reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return gate != kind; });
    }
    void close_gate(std::int32_t kind) {
        std::lock_guard lock(mutex);
        gate = kind;
        gate_reached = false;
    }
    void open_gate() {
        std::lock_guard lock(mutex);
        gate = 0;
        changed.notify_all();
    }
    // Waits (bounded) until a call is held at the gate.
    bool gate_holds_a_call() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate_reached; });
    }
    // Waits up to `limit` for a call of `type`; whether one came.
    bool call_comes(std::int32_t type, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const FakeSieveCall& c : calls)
                if (c.type == type) return true;
            return false;
        });
    }
    std::vector<FakeSieveCall> calls_of(std::int32_t type) {
        std::lock_guard lock(mutex);
        std::vector<FakeSieveCall> out;
        for (const FakeSieveCall& c : calls)
            if (c.type == type) out.push_back(c);
        return out;
    }
    void reset() {
        std::lock_guard lock(mutex);
        calls.clear();
        received.clear();
        wait_end_result = 1;
        seconds = discontinuity = data_written = 0;
        drain_on_data_written = true;
        scan_answer = 0;
        speed = 1000;
        start_fill.clear();
        wait_end_fill.clear();
        gate = 0;
        gate_reached = false;
        wait_end_flushed = false;
        control_calls_inside = 0;
        control_overlaps = 0;
        changed.notify_all();
    }
};

using FakeSieveStateFn = FakeSieveState* (*)();
