// The splitter test double (built as Sieve.so in a folder of its own).
#include "FakeSieve.h"

#include <cstring>
#include <memory>

#include "CriticalSection.h"
#include "Export.h"

namespace {

// SP_Initialize fills the caller's record with a ring, a lock and function pointers, and the
// engine's later calls through that record land in the functions here. The recorded ones add an
// entry to g_state.calls and wake waiting tests, and some then stop at a gate the test has closed.
// The shared state is guarded by g_state.mutex, which has to be released before pass_gate, drain
// or record_call, since they lock it themselves and it is not recursive. FakeSieve_State gives the
// test the same g_state.
FakeSieveState g_state;
std::vector<std::uint8_t> g_ring(SpInterface::kRingSize);
platform::CriticalSection g_lock;

// Copies the value while the caller's pointer is still good, so size must not exceed what value
// points to. A null value leaves both lists empty.
void record_call(std::int32_t type, const void* value, std::size_t size) {
    std::lock_guard lock(g_state.mutex);
    FakeSieveCall call{type, {}, {}};
    if (value) {
        const auto* b = static_cast<const std::uint8_t*>(value);
        call.bytes.assign(b, b + size);
        // Takes whole words only: a 12-byte value gives three ints, while a tail shorter than 4
        // bytes would show up in bytes alone.
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            std::int32_t v;
            std::memcpy(&v, b + i, 4);
            call.ints.push_back(v);
        }
    }
    g_state.calls.push_back(std::move(call));
    g_state.changed.notify_all();
}

// Marks a control call under way for its whole length.
struct ControlCall {
    ControlCall() { g_state.enter_control(); }
    ~ControlCall() { g_state.leave_control(); }
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;
};

// Value sizes of the parameter types the engine sends.
std::size_t parameter_size(std::int32_t type) {
    // record_call reads this many bytes from the engine's pointer, so a size that is too large
    // would read past the value. Type 9 is recorded without its value.
    switch (type) {
    case 0: return 8;
    case 3: case 4: case 20: return 12;
    case 5: return 64;
    case 6: return 36;
    case 19: return 8;
    case 9: return 0;
    default: return 4;
    }
}

orvex::ResultCode start(platform::MessageTarget* notify) {
    // Built first and destroyed last, so time spent held at the gate still counts as inside, and a
    // control call from another thread meanwhile raises control_overlaps.
    const ControlCall control;
    record_call(FakeSieveState::kCallStart, nullptr, 0);
    {
        std::lock_guard lock(g_state.mutex);
        g_state.start_notify = notify;
        if (g_state.record) {
            // The mask keeps the difference right after the write index wraps: reading at
            // kRingSize - 50 and writing at 100 gives 150. Equal indices count as 0.
            g_state.start_fill.push_back((g_state.record->WriteIndex - g_state.record->ReadIndex) &
                                         SpInterface::kRingMask);
        }
    }
    // Comes after the fill is stored, so a test that sees the call held here can already check
    // start_fill.
    g_state.pass_gate(FakeSieveState::kCallStart);
    return 0;
}
// Like the splitter, closing takes the ring away until SP_Initialize.
void close_() {
    record_call(FakeSieveState::kCallClose, nullptr, 0);
    std::lock_guard lock(g_state.mutex);
    // With RingBase null, drain returns without touching the indices.
    if (g_state.record) {
        g_state.record->RingBase = nullptr;
        g_state.record->Lock = nullptr;
    }
}
void nothing() {}
void run() {
    const ControlCall control;
    record_call(FakeSieveState::kCallRun, nullptr, 0);
}
void pause() {
    const ControlCall control;
    record_call(FakeSieveState::kCallPause, nullptr, 0);
}
void stop() {
    const ControlCall control;
    record_call(FakeSieveState::kCallStop, nullptr, 0);
    g_state.pass_gate(FakeSieveState::kCallStop);
}
std::int32_t wait_end() {
    // Not marked as a control call, so a flush that ends this wait is not counted as an overlap.
    record_call(FakeSieveState::kCallWaitEnd, nullptr, 0);
    {
        std::lock_guard lock(g_state.mutex);
        if (g_state.record)
            g_state.wait_end_fill.push_back((g_state.record->WriteIndex - g_state.record->ReadIndex) &
                                            SpInterface::kRingMask);
    }
    g_state.pass_gate(FakeSieveState::kCallWaitEnd);
    std::lock_guard lock(g_state.mutex);
    // Tells a gate opened by a flush from one opened by the test. The flag is used up here, so the
    // next wait answers wait_end_result again.
    if (g_state.wait_end_flushed) {
        g_state.wait_end_flushed = false;
        return 0;
    }
    return g_state.wait_end_result;
}
void set_window_rect(std::int32_t, const orvex::Rect*, std::int32_t) {}
orvex::ResultCode video_reserved() { return 0; }
void set_parameter(std::int32_t type, const void* value) {
    record_call(type, value, parameter_size(type));
    // A null value is recorded but leaves the speed as it was.
    if (type == 8 && value) {
        std::lock_guard lock(g_state.mutex);
        std::memcpy(&g_state.speed, value, 4);
    }
}
void get_parameter(std::int32_t, std::int32_t* out) { *out = 0; }
void repaint(const orvex::Rect*) {}
orvex::ResultCode get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    std::lock_guard lock(g_state.mutex);
    *seconds = g_state.seconds;
    *discontinuity = g_state.discontinuity;
    return 0;
}
orvex::ResultCode data_written() {
    bool drain;
    orvex::ResultCode answer = 0;
    {
        std::lock_guard lock(g_state.mutex);
        ++g_state.data_written;
        // Decided under the lock but carried out after it. A speed of exactly 1000 neither drains
        // nor returns scan_answer.
        drain = g_state.drain_on_data_written && g_state.speed > 1000;
        if (g_state.speed > 1000) answer = g_state.scan_answer;
    }
    if (drain) g_state.drain();
    return answer;
}
void flush(std::int32_t force) {
    const ControlCall control;
    std::int32_t v = force;
    record_call(FakeSieveState::kCallFlush, &v, 4);
    g_state.pass_gate(FakeSieveState::kCallFlush);
    std::lock_guard lock(g_state.mutex);
    // Applies even if no wait has reached the gate yet: the next SP_WaitEnd then passes straight
    // through and answers 0. The ring indices are not changed here.
    if (g_state.gate == FakeSieveState::kCallWaitEnd) {
        g_state.gate = 0;
        g_state.wait_end_flushed = true;
        g_state.changed.notify_all();
    }
}
orvex::ResultCode caption(std::int32_t) { return 0; }
orvex::ResultCode caption_text(char*, std::int32_t*) { return 0xC0008; }

}  // namespace

// Puts the ring back after a close and rewinds both indices, but keeps the recorded calls and the
// ring's old bytes. The pointer is kept, so the record must outlive later calls.
ORVEX_EXPORT orvex::ResultCode SP_Initialize(SpInterface* record) {
    std::lock_guard lock(g_state.mutex);
    ++g_state.initialized;
    g_state.record = record;
    record->RingBase = g_ring.data();
    record->ReadIndex = 0;
    record->WriteIndex = 0;
    record->Lock = &g_lock;
    record->Start = &start;
    record->Close = &close_;
    record->Reserved = &nothing;
    record->Run = &run;
    record->Pause = &pause;
    record->Stop = &stop;
    record->Reset = &nothing;
    record->WaitEnd = &wait_end;
    record->SetWindowRect = &set_window_rect;
    record->VideoReserved = &video_reserved;
    record->SetParameter = &set_parameter;
    record->GetParameter = &get_parameter;
    record->Repaint = &repaint;
    record->GetTime = &get_time;
    record->DataWritten = &data_written;
    record->Flush = &flush;
    record->Drain = &nothing;
    record->CaptionStart = &caption;
    record->CaptionGetText = &caption_text;
    record->CaptionStop = &caption;
    return 0;
}

ORVEX_EXPORT FakeSieveState* FakeSieve_State() { return &g_state; }
