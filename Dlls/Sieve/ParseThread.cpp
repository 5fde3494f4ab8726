// The parsing thread: it parses while "MpegParsing" is set, and between
// passes waits, with no lock held, for what the last pass lacked: input
// (DataWritten wakes it), room in a decoder ring or queue (the decoder's
// read signals it), or a stop.
#include "SieveState.h"

namespace sieve {

void request_parse() {
    State& s = *g_sieve;
    s.parse_requests.fetch_add(1);
    s.parse_request = true;
    platform::signal(&s.parse_request);
}

namespace {

// The thread's own reset after a pass that used every byte: a request made
// during the pass stands.
void drop_parse_request(State& s, std::uint64_t requests_seen) {
    s.parse_request = false;
    if (s.parse_requests.load() != requests_seen) s.parse_request = true;
}

// Short of data: until the producer writes or ends its input, the request
// is withdrawn, or a stop.
void wait_for_input(State& s, const std::stop_token& stop, std::uint32_t write_seen, std::int32_t end_seen) {
    platform::wait_until(&s.parse_request, kInputWaitBound, [&] {
        return stop.stop_requested() || !s.parse_request.load() || s.play_state.load() == kStopped ||
               s.record->WriteIndex.load(std::memory_order_acquire) != write_seen ||
               s.record->EndOfInput.load(std::memory_order_acquire) != end_seen;
    });
}

void wait_for_room(State& s, const std::stop_token& stop, const PassResult& pass) {
    platform::wait_until(room_key(pass), kRoomWaitBound,
                         [&] { return stop.stop_requested() || s.play_state.load() == kStopped || room_ready(pass); });
}

void thread_body(std::stop_token stop) {
    State& s = *g_sieve;
    while (!stop.stop_requested()) {
        platform::wait_until(&s.parse_request, platform::kInfinite,
                             [&] { return s.parse_request.load() || stop.stop_requested(); });
        if (stop.stop_requested()) break;
        const std::uint64_t requests = s.parse_requests.load();
        const std::uint32_t write_seen = s.record->WriteIndex.load(std::memory_order_acquire);
        const std::int32_t end_seen = s.record->EndOfInput.load(std::memory_order_acquire);
        const PassResult pass = parse_once();
        if (auto hook = s.after_pass.load()) hook(pass.code);
        const ResultCode r = pass.code;
        if (r == kEndOfData || (r == kOk && s.play_state == kStopped)) {
            drop_parse_request(s, requests);
        } else if (r >= kUnknownStream && r <= kAudioStreamFailed) {
            break;
        } else if (r == kShortOfData) {
            wait_for_input(s, stop, write_seen, end_seen);
        } else if (r == kSinkFull || r == kRetryLater) {
            wait_for_room(s, stop, pass);
        }
    }
    s.thread_ended = true;
    platform::signal(&s.end_reported);  // a WaitEnd left without a parser ends the stream itself
}

}  // namespace

ResultCode start_thread() {
    State& s = *g_sieve;
    s.thread_ended = false;
    try {
        s.thread = std::make_unique<platform::Thread>("SieveParse", thread_body);
    } catch (...) {
        s.thread_ended = true;
        return kNoThread;
    }
    return kOk;
}

void ensure_thread() {
    State& s = *g_sieve;
    std::unique_ptr<platform::Thread> finished;  // joined below, outside the lock
    {
        std::unique_lock guard(s.thread_mutex);
        s.thread_changed.wait(guard, [&] { return !s.thread_changing; });
        if (s.thread && !s.thread_ended) return;
        finished = std::move(s.thread);
        start_thread();
    }
}

void end_thread() {
    State& s = *g_sieve;
    std::unique_ptr<platform::Thread> ending;
    {
        std::unique_lock guard(s.thread_mutex);
        // Another caller ending the thread: this one returns once it is gone too.
        s.thread_changed.wait(guard, [&] { return !s.thread_changing; });
        if (!s.thread) return;
        ending = std::move(s.thread);
        s.thread_changing = true;
    }
    ending->request_stop();
    platform::signal_all();  // every wait of the thread ends at once
    ending->join();
    ending.reset();
    {
        std::scoped_lock guard(s.thread_mutex);
        s.thread_changing = false;
    }
    s.thread_changed.notify_all();
}

State::~State() {
    if (thread) {
        thread->request_stop();
        platform::signal_all();
        thread->join();
    }
}

}  // namespace sieve
