// Parse passes and what their runners do with the parse lock let go: the
// sink calls a pass asked for, and what a pass that found a sink full waits
// for.
#include <cstring>
#include <utility>

#include "ByteRing.h"
#include "MediaTime.h"
#include "SieveState.h"

namespace sieve {

// Carries the outcome of a parse pass from the shared state to its runner, and tells a waiting
// thread when another pass is worth making. The end of a pass moves the one-shot requests out of
// the state into a result and a call-out, so the next pass starts with none pending. The call-out
// is then performed on the sinks. For a pass that lacked room, one function supplies the address
// to wait on and another the condition to test there; wait_for_room uses them as a pair, so their
// cases must agree.
PassResult finish_pass(ResultCode code, bool& play_out, bool& wait_audio, CallOut& call) {
    State& s = *g_sieve;
    call = std::exchange(s.call_out, CallOut{});
    if (code == kCallOut && !call.any()) code = kRetryLater;
    PassResult result{code, std::exchange(s.wait_for, WaitFor::Nothing), std::exchange(s.wait_room, 0u)};
    play_out = std::exchange(s.end_claimed, false);
    // Copied, not cleared: claim_end_of_stream sets it together with end_claimed, so it counts
    // only when play_out is true.
    wait_audio = s.end_waits_audio;
    return result;
}

void make_call_out(const CallOut& call) {
    State& s = *g_sieve;
    // Opening comes first, so a sink that runs by the checks below gets its parameters in this
    // same call.
    switch (call.open) {
    case SinkKind::Video: open_video_sink(); break;
    case SinkKind::Subpicture: open_subpic_sink(); break;
    case SinkKind::Audio: open_audio_sink(call.elementary); break;
    case SinkKind::None: break;
    }
    if (sink_runs(s.audio_sink)) {
        if (call.audio_kind) s.audio->SetParam(AudioParam::StreamType, &call.kind);
        if (call.audio_number) s.audio->SetParam(AudioParam::StreamNumber, &call.number);
        if (call.play_audio && s.play_state == kRunning && s.speed == kNormalSpeed) s.audio->Play();
    }
    if (sink_runs(s.video_sink)) {
        if (call.start_time) s.vm->SetStartTime(call.start_ms);
        if (call.mirror) {
            // Low half first: 0x100000002 is passed as {2, 1}.
            const std::int32_t halves[2] = {static_cast<std::int32_t>(call.mirror_pts & 0xFFFFFFFF),
                                            static_cast<std::int32_t>(call.mirror_pts >> 32)};
            s.vm->SetProperty(VmProperty::ReferencePts, halves);
        }
    }
}

namespace {

bool ring_has_room(const std::atomic<std::uint32_t>& read, const std::atomic<std::uint32_t>& write, std::uint32_t size,
                   std::uint32_t room) {
    // Strictly more than room, as in commit_room: its wait for 699049 ends at 699050 free bytes,
    // the floor it tests.
    return orvex::ring::free_room(read.load(std::memory_order_acquire), write.load(std::memory_order_acquire), size) > room;
}

// A failed opening ends the wait too, since only kSinkOpening holds it.
bool opened(const std::atomic<std::int32_t>& sink) { return sink.load(std::memory_order_acquire) != kSinkOpening; }

}  // namespace

bool room_ready(const PassResult& pass) {
    State& s = *g_sieve;
    switch (pass.wait) {
    case WaitFor::VideoRoom:
        return ring_has_room(s.vm->VideoReadIndex, s.vm->VideoWriteIndex, VmInterface::kVideoRingSize, pass.room);
    case WaitFor::SubpicRoom:
        return ring_has_room(s.vm->SubpicReadIndex, s.vm->SubpicWriteIndex, VmInterface::kSubpicRingSize, pass.room);
    case WaitFor::AudioRoom: return ring_has_room(s.audio_read, s.audio_write, kAudioRingSize, pass.room);
    case WaitFor::PtsRoom: return !pts_queue_full(*s.vm);
    case WaitFor::GopRoom: return !gop_table_full(*s.vm);
    case WaitFor::VideoOpening: return opened(s.video_sink);
    case WaitFor::SubpicOpening: return opened(s.subpic_sink);
    case WaitFor::AudioOpening: return opened(s.audio_sink);
    case WaitFor::Nothing: break;
    }
    return false;  // a retry later: the bound alone ends the wait
}

const void* room_key(const PassResult& pass) {
    State& s = *g_sieve;
    switch (pass.wait) {
    case WaitFor::VideoRoom:
    case WaitFor::PtsRoom:
    case WaitFor::GopRoom: return &s.vm->VideoReadIndex;  // the decoder reads the queues with the ring
    case WaitFor::SubpicRoom: return &s.vm->SubpicReadIndex;
    case WaitFor::AudioRoom: return &s.audio_read;
    case WaitFor::VideoOpening: return &s.video_sink;
    case WaitFor::SubpicOpening: return &s.subpic_sink;
    case WaitFor::AudioOpening: return &s.audio_sink;
    case WaitFor::Nothing: break;
    }
    // The wait still needs an address; room_ready stays false here, so a signal on it never counts
    // as room.
    return &s.parse_request;
}

PassResult parse_once() {
    return run_parse([] { return demux_once(); });
}

}  // namespace sieve
