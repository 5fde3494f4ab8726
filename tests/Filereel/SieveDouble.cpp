// The splitter double (built as Sieve.so in a folder of its own).
#include "SieveDouble.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "CriticalSection.h"
#include "Export.h"
#include "Signal.h"

namespace {

SieveDoubleState g_state;
// Storage for every record's RingBase. It belongs to the library, so it outlasts the player whose
// record points at it.
std::vector<std::uint8_t> g_ring(SpInterface::kRingSize);
// Handed to the player as the record's Lock. Where this file holds both locks, g_state.mutex is
// taken first, then this one; the opposite order could deadlock.
platform::CriticalSection g_lock;
std::thread g_consumer;
std::atomic<bool> g_quit{false};
// Counts SP_DataWritten calls: the consumer's wake-up (its key is its own,
// since the record goes with the player).
std::atomic<std::uint64_t> g_written{0};

// Takes g_state.mutex itself, and that mutex isn't recursive, so callers must call it before they
// lock the state or after they let go.
void note(std::int32_t call, std::int32_t value = 0) {
    std::scoped_lock lock(g_state.mutex);
    g_state.events.push_back({call, value});
    g_state.changed.notify_all();
}

// Moves what lies between the indices into `received` (the state's lock held).
void drain_locked() {
    SpInterface* r = g_state.record;
    if (!r || !r->RingBase) return;
    std::scoped_lock ring(g_lock);
    std::uint32_t read = r->ReadIndex, write = r->WriteIndex;
    // Equal indices mean an empty ring. Data that wraps takes two passes: with read 10 bytes
    // before the ring's end and write at 20, the first pass copies 10 bytes and the mask turns the
    // end into 0, the second copies 20.
    while (read != write) {
        const std::uint32_t end = write > read ? write : SpInterface::kRingSize;
        g_state.received.insert(g_state.received.end(), r->RingBase + read, r->RingBase + end);
        read = end & SpInterface::kRingMask;
    }
    r->ReadIndex = read;
}

void consumer() {
    std::uint64_t seen = 0;
    while (!g_quit) {
        SpInterface* record = nullptr;
        {
            // close_ clears the record under this same lock, so a record seen here stays in place
            // until the drain and its signal are done.
            std::scoped_lock lock(g_state.mutex);
            record = g_state.record;
            if (g_state.consume && record && record->ReadIndex != record->WriteIndex) {
                drain_locked();
                g_state.changed.notify_all();
                platform::signal(&record->ReadIndex);  // the producer waits for room on it
            }
        }
        platform::wait_until(&g_written, 5, [&] { return g_quit.load() || g_written.load() != seen; });
        // Several writes during one pass count as one wake-up; nothing is lost, since a drain
        // takes all up to the write index.
        seen = g_written.load();
    }
}

orvex::ResultCode start(platform::MessageTarget*) {
    {
        std::scoped_lock lock(g_state.mutex);
        SpInterface* r = g_state.record;
        const std::uint32_t w = r->WriteIndex;
        // At most 64 bytes are kept: a fill of 10 gives 10, a fill of 5000 gives 64.
        g_state.starts.push_back({w, std::vector<std::uint8_t>(r->RingBase, r->RingBase + std::min<std::uint32_t>(w, 64))});
        // What was filled before the start is thereby left out of the first entry in scan_writes.
        g_state.last_write = w;
    }
    note(SieveDoubleState::kStart);
    return 0;
}
void close_() {
    note(SieveDoubleState::kClose);
    std::scoped_lock lock(g_state.mutex);
    g_state.record = nullptr;  // the player and its record go
}
void nothing() {}
void run() { note(SieveDoubleState::kRun); }
void pause() { note(SieveDoubleState::kPause); }
void stop() { note(SieveDoubleState::kStop); }
void reset() {
    note(SieveDoubleState::kReset);
    std::scoped_lock lock(g_state.mutex);
    std::scoped_lock ring(g_lock);
    g_state.record->ReadIndex = 0;
    g_state.record->WriteIndex = 0;
    g_state.last_write = 0;
}
std::int32_t wait_end() { return 1; }
void set_window_rect(std::int32_t, const orvex::Rect*, std::int32_t) {}
orvex::ResultCode video_reserved() { return 0; }
void set_parameter(std::int32_t type, const void* value) {
    std::int32_t v = 0;
    // Only the first four bytes of the value are read; a null value is noted as 0.
    if (value) std::memcpy(&v, value, 4);
    if (type == 8) {
        std::scoped_lock lock(g_state.mutex);
        g_state.speed = v;
    }
    note(type, v);
}
void get_parameter(std::int32_t, std::int32_t* out) { *out = 0; }
void repaint(const orvex::Rect*) {}
orvex::ResultCode get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    std::scoped_lock lock(g_state.mutex);
    *seconds = g_state.seconds;
    *discontinuity = 0;
    return 0;
}
orvex::ResultCode data_written() {
    SpInterface* r = g_state.record;
    // Noted before the hold below, so a test can see the call enter while it is still held.
    note(SieveDoubleState::kDataWrittenEnter, r->EndOfInput);
    orvex::ResultCode verdict = 0;
    {
        std::unique_lock lock(g_state.mutex);
        if (r->EndOfInput) ++g_state.end_of_input_notices;
        if (g_state.hold_data_written) {
            g_state.data_written_held = true;
            g_state.changed.notify_all();
            // The wait gives up the mutex, which lets release_data_written take it and clear the
            // flag; until then the calling thread stays here.
            g_state.changed.wait(lock, [] { return !g_state.hold_data_written; });
        }
        if (g_state.speed > 1000) {
            // Scan speed: the splitter parses what came at once.
            const std::uint32_t w = r->WriteIndex;
            std::vector<std::uint8_t> bytes;
            // Steps around the ring's end: from 2 bytes before it to a write index of 3 gives 5
            // bytes.
            for (std::uint32_t i = g_state.last_write; i != w; i = (i + 1) & SpInterface::kRingMask)
                bytes.push_back(r->RingBase[i]);
            g_state.scan_writes.push_back(std::move(bytes));
            g_state.last_write = w;
            if (!g_state.verdicts.empty()) {
                // With two verdicts scripted, the calls get the first, the second, then the second
                // again.
                verdict = g_state.verdicts[std::min(g_state.next_verdict, g_state.verdicts.size() - 1)];
                ++g_state.next_verdict;
            }
            // Indices reset by the producer after a verdict start the next write at 0.
            if (verdict != 0) g_state.last_write = 0;
        }
    }
    note(SieveDoubleState::kDataWrittenLeave);
    // Counted before the signal, so the woken consumer finds its condition true.
    g_written.fetch_add(1);
    platform::signal(&g_written);
    return verdict;
}
void flush(std::int32_t) {}
orvex::ResultCode caption(std::int32_t) { return 0; }
orvex::ResultCode caption_text(char*, std::int32_t*) { return 0xC0008; }

}  // namespace

ORVEX_EXPORT orvex::ResultCode SP_Initialize(SpInterface* record) {
    {
        std::scoped_lock lock(g_state.mutex);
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
        record->Reset = &reset;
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
    }
    // One consumer serves every record in turn; later calls find it running and only swap the
    // record.
    if (!g_consumer.joinable()) g_consumer = std::thread(consumer);
    return 0;
}

ORVEX_EXPORT SieveDoubleState* SieveDouble_State() { return &g_state; }

namespace {
// Defined after the other globals, so it is destroyed before them: the consumer is joined while
// the state, ring and lock still exist, and before g_consumer's own destructor, which would
// terminate the process on a joinable thread.
struct ConsumerEnd {
    ~ConsumerEnd() {
        g_quit = true;
        platform::signal(&g_written);
        if (g_consumer.joinable()) g_consumer.join();
    }
} g_consumer_end;
}  // namespace
