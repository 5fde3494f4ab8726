#pragma once
// The splitter test double, loaded by the engine as "Sieve" from its own
// folder. It keeps what reaches its input ring and every call it gets; the
// test reaches the same instance through FakeSieve_State.
#include <cstdint>
#include <mutex>
#include <vector>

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
    SpInterface* record = nullptr;
    std::vector<FakeSieveCall> calls;
    std::vector<std::uint8_t> received;     // bytes taken out of the ring, in order
    std::int32_t wait_end_result = 1;
    std::int32_t seconds = 0, discontinuity = 0;
    std::int32_t data_written = 0;          // SP_DataWritten calls
    std::int32_t initialized = 0;           // SP_Initialize calls
    bool drain_on_data_written = true;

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
    }
    // Free bytes in the input ring (an empty ring counts as all free).
    std::uint32_t room() {
        std::lock_guard lock(mutex);
        if (!record) return 0;
        std::uint32_t free = (record->ReadIndex - record->WriteIndex) & SpInterface::kRingMask;
        return free == 0 ? SpInterface::kRingSize : free;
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
    }
};

using FakeSieveStateFn = FakeSieveState* (*)();
