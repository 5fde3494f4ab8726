// The decoder sinks: loading Pictor and Sonora, the copies into their rings,
// the time-stamp queue and the callbacks of the decoders. The openers run
// as call-outs of a parse pass's runner, with no lock held; the copies run
// inside a pass and never wait: a full ring ends the pass (kSinkFull).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "ByteRing.h"
#include "MediaTime.h"
#include "SieveState.h"

namespace sieve {

namespace {

void notify_callback(std::int32_t code);

// The state is stored before the signal, so a runner woken by it already sees the new value. The
// release store pairs with the acquire load in sink_runs: whoever sees a sink running also sees
// the record and ring set up before the mark.
void mark_sink(std::atomic<std::int32_t>& sink, SinkState state) {
    sink.store(state, std::memory_order_release);
    platform::signal(&sink);  // a pass waiting while it opened
}

// The error code is stored before the state, so a thread that sees the sink failed can read the
// reason, and the notification is sent last of all.
void fail_video(ResultCode code) {
    State& s = *g_sieve;
    s.video_error = code;
    mark_sink(s.video_sink, kSinkFailed);
    post(platform::kMessageEngineError);
}

// These are the slots a decoder must fill to be accepted. CaptionStart is not among them, so
// open_video_sink tests it before the call.
bool video_slots_complete(const VmInterface& vm) {
    return vm.Open && vm.Close && vm.Play && vm.Pause && vm.Stop && vm.Reserved1 && vm.SetWindowRect && vm.Repaint &&
           vm.GetTime && vm.SetProperty && vm.SetClock && vm.SubpicOpen && vm.SubpicClose && vm.SubpicPlay &&
           vm.SubpicPause && vm.SubpicStop && vm.WaitDrain && vm.SetStartTime && vm.GetLastError;
}

// Kept settings taken under the parse lock and sent with it let go.
struct KeptValues {
    std::uint32_t send = 0;  // kept:: bits
    std::array<std::int32_t, 2> display_mode{};
    std::array<std::uint8_t, 64> palette{};
    std::array<std::uint8_t, 36> highlight{};
    std::int32_t colour_adjust = 0;
    std::int32_t display_notify = 0;
    std::int32_t frame_display_mode = 0;
    std::int32_t select[3] = {};
    std::int32_t stereo_mode = 0;
    std::array<std::int32_t, 2> audio_trim{};
    std::int32_t audio_kind = 0;
    std::int32_t audio_number = 0;
    platform::MessageTarget* notify = nullptr;
};

// The values of `sink_bits` to send: when a sink opens, every value given
// so far (`opening`), else those stored while it opened. Parse lock held.
KeptValues take_kept(std::uint32_t sink_bits, bool opening) {
    State& s = *g_sieve;
    KeptValues k;
    k.send = s.kept_waiting & sink_bits;
    // Settings with a "set" flag go to each newly opened video sink, even when their waiting bit
    // was cleared by an earlier send. The frame display mode has no such flag and goes out with
    // its default too. Palette, highlight and notify window go only if they were waiting.
    if (opening && sink_bits == kept::Video) {
        if (s.colour_adjust_set) k.send |= kept::ColourAdjust;
        if (s.display_notify_set) k.send |= kept::DisplayNotify;
        if (s.display_mode_set) k.send |= kept::DisplayMode;
        k.send |= kept::FrameDisplayMode;
    }
    // The mask picks by the sink that opens: kept::Audio yields all three audio bits,
    // kept::SubpicSelect yields itself, and kept::Video yields nothing because it holds none of
    // these bits.
    if (opening) k.send |= sink_bits & (kept::SubpicSelect | kept::Audio);
    s.kept_waiting &= ~sink_bits;
    k.display_mode = s.display_mode;
    k.palette = s.palette;
    k.highlight = s.highlight;
    k.colour_adjust = s.colour_adjust;
    k.display_notify = s.display_notify;
    k.frame_display_mode = s.frame_display_mode;
    k.select[0] = s.subpic_display;
    k.select[1] = s.subpic_stream;
    k.select[2] = s.caption_stream;
    k.stereo_mode = s.stereo_mode;
    k.audio_trim = s.audio_trim;
    // An unselected kind or number is -1 in the state; the host is given 0 instead.
    k.audio_kind = std::max(s.audio_kind, 0);
    k.audio_number = std::max(s.audio_number, 0);
    k.notify = s.notify.load();
    return k;
}

// Works from the caller's copy, so no lock is needed while the sinks are called. Each group of
// bits is tested before its record is used: the audio record may not exist while the video sink
// opens, and the other way round.
void send_kept(const KeptValues& k) {
    State& s = *g_sieve;
    if (k.send & kept::Video) {
        VmInterface& vm = *s.vm;
        if (k.send & kept::ColourAdjust) vm.SetProperty(VmProperty::ColourAdjust, &k.colour_adjust);
        if (k.send & kept::DisplayNotify) vm.SetProperty(VmProperty::DisplayNotify, &k.display_notify);
        if (k.send & kept::Palette) vm.SetProperty(VmProperty::Palette, k.palette.data());
        if (k.send & kept::Highlight) vm.SetProperty(VmProperty::Highlight, k.highlight.data());
        if (k.send & kept::DisplayMode) vm.SetProperty(VmProperty::DisplayMode, k.display_mode.data());
        if (k.send & kept::FrameDisplayMode) vm.SetProperty(VmProperty::FrameDisplayMode, &k.frame_display_mode);
        if (k.send & kept::NotifyWindow) vm.SetProperty(VmProperty::NotifyWindow, k.notify);
    }
    // SubpicSelect is not part of kept::Video, because it is sent when the subpicture sink opens,
    // yet it goes through the same decoder record.
    if (k.send & kept::SubpicSelect) s.vm->SetProperty(VmProperty::SubpicSelect, k.select);
    if (k.send & kept::AudioSelect) {
        s.audio->SetParam(AudioParam::StreamType, &k.audio_kind);
        s.audio->SetParam(AudioParam::StreamNumber, &k.audio_number);
    }
    if (k.send & kept::StereoMode) s.audio->SetParam(AudioParam::Ac3StereoMode, &k.stereo_mode);
    if (k.send & kept::AudioTrim) {
        s.audio->SetParam(AudioParam::TrimEnd, &k.audio_trim[1]);
        s.audio->SetParam(AudioParam::TrimStart, &k.audio_trim[0]);
    }
}

// Sends the kept values of an opening sink, marks it running, then sends
// what was stored meanwhile: a setting stored before the mark waits for
// this opener, one after it goes to the running sink itself.
void send_kept_and_mark_running(std::atomic<std::int32_t>& sink, std::uint32_t sink_bits) {
    State& s = *g_sieve;
    KeptValues first, meanwhile;
    {
        std::scoped_lock guard(s.parse_mutex);
        first = take_kept(sink_bits, true);
    }
    send_kept(first);
    {
        std::scoped_lock guard(s.parse_mutex);
        // The store and the second take share one hold of the parse lock. Code that stores a
        // setting under that lock therefore comes either before both, and is picked up in
        // `meanwhile`, or after both, and finds the sink running.
        sink.store(kSinkRunning, std::memory_order_release);
        meanwhile = take_kept(sink_bits, false);
    }
    // Signalled with the parse lock let go, since the woken runner needs that lock to parse again.
    platform::signal(&sink);
    send_kept(meanwhile);
}

// Audio host callbacks.
void audio_event(std::int32_t code) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    switch (code & 0xFF) {
    case AudioEvent::Drained:
        // A host that runs dry in mid-stream also counts as drained, so the event is taken only
        // once the input has ended. Otherwise the play-out could take an early one for the real
        // end.
        if (s.ended) {
            s.audio_drained = true;
            platform::signal(&s.audio_drained);
        }
        break;
    case AudioEvent::PlayedOut:
        s.audio_end_event = true;
        platform::signal(&s.audio_end_event);
        break;
    default: break;
    }
}

void audio_clock(std::uint32_t ms) {
    State& s = *g_sieve;
    // A clock of 0 does not show that sound was played, so it leaves the flag alone.
    if (ms > 0) s.audio_played = true;
    // At other speeds audio is not delivered (see deliver), so the host's clock says nothing about
    // the position, and played_ms keeps its last value.
    if (s.speed != kNormalSpeed) return;
    s.played_ms = static_cast<std::int32_t>(ms);
    platform::signal(&s.played_ms);
    // With a video sink running, the clock goes straight to the decoder; without one it is kept in
    // last_audio_clock.
    if (sink_runs(s.video_sink)) s.vm->SetClock(static_cast<std::int32_t>(ms));
    else s.last_audio_clock = static_cast<std::int32_t>(ms);
}

ResultCode audio_video_reserved() {
    State& s = *g_sieve;
    if (sink_runs(s.video_sink)) s.vm->Reserved1();
    return kOk;
}

// Shared body of the read and peek callbacks; only a read (`take`) moves the read position. It
// does not wait for data: a request for 4096 bytes with 1000 in the ring copies 1000 and reports
// that in `got`. A null buffer copies nothing and reports 0.
void copy_audio(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool take) {
    State& s = *g_sieve;
    std::uint32_t n = 0;
    {
        std::scoped_lock guard(s.audio_lock);
        std::uint32_t read = s.audio_read.load(std::memory_order_relaxed);
        std::uint32_t filled = orvex::ring::filled(read, s.audio_write.load(std::memory_order_acquire), kAudioRingSize);
        n = buffer ? std::min(count, filled) : 0;
        if (n) orvex::ring::read_wrapped(s.audio_ring.get(), kAudioRingSize, read, buffer, n);
        // The position moves after the copy. Moving it first would let the parse overwrite bytes
        // still being copied.
        if (take) s.audio_read.store(orvex::ring::advance(read, n, kAudioRingSize), std::memory_order_release);
    }
    // A peek frees no room, so it wakes nobody. The signal comes after the lock is released,
    // because audio_lock is a leaf.
    if (take && n) platform::signal(&s.audio_read);  // room for a parse that waits
    if (got) *got = n;
}
void audio_read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) { copy_audio(buffer, count, got, true); }
void audio_peek(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) { copy_audio(buffer, count, got, false); }

bool audio_slots_complete(const AudioInterface& a) {
    return a.Close && a.Reserved1 && a.Play && a.Pause && a.Reset && a.Reserved2 && a.SetParam && a.GetParam;
}

// The video decoder's callback, installed by open_video_sink. It also accepts the two audio events
// and treats them as audio_event does, so either library may report them.
void notify_callback(std::int32_t code) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    switch (code & 0xFF) {
    case AudioEvent::Drained:
        if (s.ended) {
            s.audio_drained = true;
            platform::signal(&s.audio_drained);
        }
        break;
    case 1:
        // Sets the flag without a signal, unlike the audio case, so a waiter on video_drained has
        // to look at it again by itself.
        if (s.ended) s.video_drained = true;
        break;
    case 3:
        // The decoder is asked for its error only while its sink runs; the message is posted in
        // either case.
        if (sink_runs(s.video_sink)) s.video_error = s.vm->GetLastError();
        post(platform::kMessageEngineError);
        break;
    case AudioEvent::PlayedOut:
        s.audio_end_event = true;
        platform::signal(&s.audio_end_event);
        break;
    default: break;
    }
}

// One description for the three rings, so that the room check, the copy and the publishing need no
// case per sink. It holds bare pointers into the state and the records, so it must not outlive
// them.
struct RingView {
    std::uint8_t* base;
    std::uint32_t size;
    std::atomic<std::uint32_t>* read;
    std::atomic<std::uint32_t>* write;
    const void* data_key;  // signalled after new bytes
    WaitFor room;
};

// Takes addresses inside the decoder or host record, so the sink must be running. SinkKind::None
// would fall into the audio case; deliver returns before it gets here with that.
RingView ring_of(SinkKind sink) {
    State& s = *g_sieve;
    switch (sink) {
    case SinkKind::Video:
        return {s.video_ring.get(), VmInterface::kVideoRingSize, &s.vm->VideoReadIndex, &s.vm->VideoWriteIndex,
                &s.vm->VideoWriteIndex, WaitFor::VideoRoom};
    case SinkKind::Subpicture:
        return {s.subpic_ring.get(), VmInterface::kSubpicRingSize, &s.vm->SubpicReadIndex, &s.vm->SubpicWriteIndex,
                &s.vm->SubpicWriteIndex, WaitFor::SubpicRoom};
    default:
        // The audio host's data key is the address of its EndOfInput field, not of a write index.
        return {s.audio_ring.get(), kAudioRingSize, &s.audio_read, &s.audio_write, &s.audio->EndOfInput, WaitFor::AudioRoom};
    }
}

// Room for more than `need` bytes, or kSinkFull with what the pass waits for
// (in play state 1 the producer's pass only returns); kEndOfData when stopped.
// A full video or audio ring is filled again once an eighth of it is free,
// not at each picture or packet the decoder takes.
ResultCode room_for(const RingView& ring, std::uint32_t need, std::uint32_t& room) {
    State& s = *g_sieve;
    // Checked before each piece, so a stop ends a delivery between two pieces even when there is
    // plenty of room.
    if (s.play_state.load() == kStopped) return kEndOfData;
    room = orvex::ring::free_room(ring.read->load(std::memory_order_acquire), ring.write->load(std::memory_order_relaxed),
                                  ring.size);
    if (room > need) return kOk;
    s.wait_for = ring.room;
    // For audio with a need of 3072 the eighth is 0x20000 / 8 = 16384, so the pass waits for 16384
    // bytes. A subpicture wait asks for just the 3072.
    s.wait_room = ring.room == WaitFor::SubpicRoom ? need : std::max(need, ring.size / kRefillFraction);
    return kSinkFull;
}

std::uint32_t& unsignalled(SinkKind sink) {
    return g_sieve->unsignalled[sink == SinkKind::Video ? 0 : sink == SinkKind::Subpicture ? 1 : 2];
}

// The new write position is seen at once; its reader is woken once a copy
// piece's worth has come, or at the end of the pass (signal_written), not at
// each small piece of a transport stream.
void publish_write(SinkKind sink, const RingView& ring, std::uint32_t write, std::uint32_t count) {
    if (sink == SinkKind::Audio) {
        // copy_audio reads both positions under this lock, so the audio write index is moved under
        // it too. The decoder's rings rely on the atomics alone.
        std::scoped_lock guard(g_sieve->audio_lock);
        ring.write->store(write, std::memory_order_release);
    } else {
        ring.write->store(write, std::memory_order_release);
    }
    std::uint32_t& quiet = unsignalled(sink);
    quiet += count;
    // With transport payloads of 184 bytes, 16 pieces make 2944 and stay quiet; the 17th makes
    // 3128 and wakes the reader. The count restarts at 0 and the surplus is not carried over.
    if (quiet >= kCopyPiece) {
        quiet = 0;
        platform::signal(ring.data_key);
    }
}

std::atomic<std::int32_t>& sink_state(SinkKind sink) {
    State& s = *g_sieve;
    return sink == SinkKind::Video ? s.video_sink : sink == SinkKind::Subpicture ? s.subpic_sink : s.audio_sink;
}

}  // namespace

void post(std::uint32_t message) { platform::send_notify_message(g_sieve->notify.load(), message, 0, 0); }

// Counts on from the opening of the sink and does not wrap with the ring, so a position stays
// unique while the ring is reused.
std::uint64_t video_position() { return g_sieve->video_bytes; }

// A sink that was not opened yet is in state none, not failed. A stream whose video failed but
// which has shown no audio so far thus does not count as lost.
bool all_sinks_failed() {
    State& s = *g_sieve;
    return s.video_sink == kSinkFailed && s.audio_sink == kSinkFailed && s.subpic_sink == kSinkFailed;
}

ResultCode need_sink(SinkKind sink, bool elementary) {
    State& s = *g_sieve;
    std::atomic<std::int32_t>& state = sink_state(sink);
    // Another runner is already inside the opener. The pass leaves its packet in place and waits
    // for the signal of mark_sink or send_kept_and_mark_running.
    if (state == kSinkOpening) {
        s.wait_for = sink == SinkKind::Video        ? WaitFor::VideoOpening
                     : sink == SinkKind::Subpicture ? WaitFor::SubpicOpening
                                                    : WaitFor::AudioOpening;
        return kSinkFull;
    }
    // Marked under the parse lock before the pass returns, so a second pass that needs this sink
    // waits instead of asking for it again. The opener does its work only in this state.
    state.store(kSinkOpening, std::memory_order_release);
    s.call_out.open = sink;
    s.call_out.elementary = elementary;
    return kCallOut;
}

ResultCode ask_start_time(std::int64_t pts) {
    State& s = *g_sieve;
    if (s.start_reported) return kOk;
    // Set before kCallOut is returned: the same packet is parsed again after the call, and this
    // flag then lets it pass. It is also set when no video sink runs, so the first time stamp uses
    // up the request either way.
    s.start_reported = true;
    if (!sink_runs(s.video_sink)) return kOk;
    s.call_out.start_time = true;
    s.call_out.start_ms = static_cast<std::int32_t>(pts / orvex::kTicksPerMs);
    return kCallOut;
}

ResultCode open_video_sink() {
    State& s = *g_sieve;
    if (s.video_sink != kSinkOpening) return s.video_sink == kSinkRunning ? kOk : kVideoStreamFailed;
    // The record and library stay after a failed Open, so a later attempt skips the loading and
    // only makes a new ring.
    if (!s.vm) {
        auto vm = try_make<VmInterface>();
        if (!vm) {
            fail_video(kNoMemory);
            return kNoMemory;
        }
        auto library = platform::Library::load("Pictor");
        if (!library) {
            fail_video(kVideoLibraryMissing);
            return kVideoLibraryMissing;
        }
        auto initialise = library->function<VmInitializeFn>("VM_Initialize");
        if (!initialise) {
            fail_video(kVideoEntryMissing);
            return kVideoEntryMissing;
        }
        // Set before VM_Initialize, so the decoder has its way to report from the first moment it
        // sees the record.
        vm->NotifyCallback = &notify_callback;
        ResultCode r = initialise(vm.get());
        if (r == kOk && !video_slots_complete(*vm)) r = kVideoEntryMissing;
        if (r != kOk) {
            fail_video(r);
            return r;
        }
        // Ownership passes to the state only after every check; on the returns above, the record
        // and the library are released again.
        s.vm = std::move(vm);
        s.video_library = std::move(library);
    }
    auto ring = try_make_bytes(VmInterface::kVideoRingSize);
    if (!ring) {
        fail_video(kNoMemory);
        return kNoMemory;
    }
    VmInterface& vm = *s.vm;
    // The decoder gets a bare pointer, while `ring` keeps ownership until Open succeeds. The
    // queues are emptied first so that Open finds no positions of an earlier stream.
    vm.VideoRing = ring.get();
    reset_video_queues(vm);
    ResultCode r = vm.Open(s.notify.load());
    // Success stores kOk here, which also clears the error of an earlier attempt.
    s.video_error = r;
    if (r != kOk) {
        // `ring` is freed on return, and the record outlives it, so the pointer must not stay
        // behind.
        vm.VideoRing = nullptr;
        fail_video(r);
        return r;
    }
    s.video_ring = std::move(ring);
    {
        // Passes use these fields under the parse lock. They restart with the empty ring, so the
        // byte positions of time stamps and the start code search match the new decoder's data.
        std::scoped_lock guard(s.parse_mutex);
        s.video_bytes = 0;
        s.picture_scan = PictureScan{};
    }
    send_kept_and_mark_running(s.video_sink, kept::Video);
    if (s.captions_wanted.load() && vm.CaptionStart) vm.CaptionStart();
    // Play comes after the kept settings, so the first picture is shown with them.
    if (s.play_state == kRunning) vm.Play();
    return kOk;
}

ResultCode open_subpic_sink() {
    State& s = *g_sieve;
    if (s.subpic_sink != kSinkOpening) return s.subpic_sink == kSinkRunning ? kOk : kNoVideoDecoder;
    if (!sink_runs(s.video_sink)) {
        // Back to none, not failed: the subpicture decoder lives in the video record, and without
        // a running video sink nothing was tried that could fail.
        mark_sink(s.subpic_sink, kSinkNone);
        return kNoVideoDecoder;
    }
    auto ring = try_make_bytes(VmInterface::kSubpicRingSize);
    if (!ring) {
        // Unlike the other two openers, a failure here stores no error code and posts no message;
        // the state and the result carry it.
        mark_sink(s.subpic_sink, kSinkFailed);
        return kNoMemory;
    }
    VmInterface& vm = *s.vm;
    vm.SubpicRing = ring.get();
    vm.SubpicReadIndex = 0;
    vm.SubpicWriteIndex = 0;
    ResultCode r = vm.SubpicOpen();
    if (r != kOk) {
        vm.SubpicRing = nullptr;
        mark_sink(s.subpic_sink, kSinkFailed);
        return r;
    }
    s.subpic_ring = std::move(ring);
    send_kept_and_mark_running(s.subpic_sink, kept::SubpicSelect);
    if (s.play_state == kRunning) vm.SubpicPlay();
    return kOk;
}

ResultCode open_audio_sink(bool elementary) {
    State& s = *g_sieve;
    if (s.audio_sink != kSinkOpening) return s.audio_sink == kSinkRunning ? kOk : kAudioStreamFailed;
    // The audio counterpart of fail_video: code first, then state, then message.
    auto fail = [&](ResultCode code) {
        s.audio_error = code;
        mark_sink(s.audio_sink, kSinkFailed);
        post(platform::kMessageEngineError);
        return code;
    };
    auto record = try_make<AudioInterface>();
    auto ring = try_make_bytes(kAudioRingSize);
    if (!record || !ring) return fail(kNoMemory);
    auto library = platform::Library::load("Sonora");
    if (!library) return fail(kAudioLibraryMissing);
    auto open = library->function<SonoraOpenFn>("SONORA_Open");
    if (!open) return fail(kAudioEntryMissing);
    // Positions, ring and callbacks are all in place before SONORA_Open, because the host may call
    // back from its own thread at once, and copy_audio works on the state's ring.
    s.audio_read = 0;
    s.audio_write = 0;
    s.audio_ring = std::move(ring);
    record->OnEvent = &audio_event;
    record->OnClock = &audio_clock;
    record->VideoReserved = &audio_video_reserved;
    record->ReadData = &audio_read;
    record->PeekData = &audio_peek;
    ResultCode r = open(s.notify.load(), record.get());
    s.audio_error = r;
    if (r == kOk && !audio_slots_complete(*record)) {
        if (record->Close) record->Close();  // a host that started must stop before its record goes
        r = kAudioEntryMissing;
    }
    if (r != kOk) {
        s.audio_ring.reset();
        return fail(r);
    }
    // The record must be in the state before the sink is marked running, since ring_of and
    // send_kept reach the host through it.
    s.audio = std::move(record);
    s.audio_library = std::move(library);
    std::int32_t form = elementary ? kInputElementary : kInputPackets;
    // The host learns whether it gets elementary data or packets before Play and before the first
    // byte, as the sink is not yet running.
    s.audio->SetParam(AudioParam::InputForm, &form);
    send_kept_and_mark_running(s.audio_sink, kept::Audio);
    if (s.play_state == kRunning || s.play_state == kPaused) s.audio->Play();
    return kOk;
}

void signal_written() {
    for (SinkKind sink : {SinkKind::Video, SinkKind::Subpicture, SinkKind::Audio}) {
        std::uint32_t& quiet = unsignalled(sink);
        if (quiet == 0) continue;
        // Cleared even if the sink no longer runs, so old bytes do not count towards the wake-up
        // of a later one. ring_of is called only for a running sink, whose record exists.
        quiet = 0;
        if (sink_runs(sink_state(sink))) platform::signal(ring_of(sink).data_key);
    }
}

void close_sinks() {
    State& s = *g_sieve;
    s.unsignalled = {};
    if (s.audio) {
        // The audio host goes first: its clock callback calls into the video record, and its reads
        // use the audio ring, so both must still be there until Close returns.
        s.audio->Close();
        s.audio.reset();
    }
    s.audio_ring.reset();
    // The library is let go after the record, as the code behind the record's slots lives in it.
    s.audio_library.reset();
    s.audio_sink = kSinkNone;
    // The rings go only after the decoder's threads have stopped reading them.
    if (s.subpic_sink == kSinkRunning) s.vm->SubpicClose();
    s.subpic_sink = kSinkNone;
    // The subpicture part is closed before the video decoder it belongs to.
    if (s.video_sink == kSinkRunning) s.vm->Close();
    s.video_sink = kSinkNone;
    if (s.vm) {
        s.vm->SubpicRing = nullptr;
        s.vm->VideoRing = nullptr;
    }
    s.subpic_ring.reset();
    s.video_ring.reset();
    s.vm.reset();
    s.video_library.reset();
}

// Copies from the parse position and keeps `d` up to date after each piece. When it returns
// kSinkFull, the next call goes on at the exact byte where this one stopped.
ResultCode deliver(Delivery& d) {
    State& s = *g_sieve;
    // A sink may have stopped running since the packet was begun; the rest of the packet is then
    // consumed without a copy.
    if (d.sink == SinkKind::Audio && !sink_runs(s.audio_sink)) d.sink = SinkKind::None;
    if (d.sink == SinkKind::Video && !sink_runs(s.video_sink)) d.sink = SinkKind::None;
    if (d.sink == SinkKind::Subpicture && !sink_runs(s.subpic_sink)) d.sink = SinkKind::None;
    // Audio is dropped at every speed but 1000, subpictures only above it: at 500, subpictures are
    // still delivered and audio is not.
    bool dropped = d.sink == SinkKind::None || (d.sink == SinkKind::Audio && s.speed != kNormalSpeed) ||
                   (d.sink == SinkKind::Subpicture && s.speed > kNormalSpeed);
    if (dropped) {
        consume(d.left);
        d.left = 0;
        return kOk;
    }
    const RingView ring = ring_of(d.sink);
    const bool scan_pictures = d.sink == SinkKind::Video && (s.speed == kNormalSpeed || s.speed == 500);
    while (d.left > 0) {
        std::uint32_t room = 0;
        if (ResultCode r = room_for(ring, kCopyPiece, room); r != kOk) return r;
        std::uint32_t write = ring.write->load(std::memory_order_relaxed);
        // The piece stays contiguous in both rings. With the audio write index at 0x1FF00, only
        // 0x20000 - 0x1FF00 = 256 bytes are copied, and the next round starts at 0. Since room_for
        // demands more than a full piece, the copy cannot fill the ring and make it look empty.
        std::uint32_t k = std::min({room, ring.size - write, d.left, kInputSize - s.pos, kCopyPiece});
        const std::uint8_t* src = s.input.get() + s.pos;
        if (scan_pictures) {
            // The scan may stop short at a GOP that needs a table entry. The bytes before it are
            // still copied, and the next round gets 0 and waits.
            k = picture_scan(src, k);
            if (k == 0) {  // a new GOP while the decoder has the table full
                s.wait_for = WaitFor::GopRoom;
                return kSinkFull;
            }
        }
        std::memcpy(ring.base + write, src, k);
        if (d.sink == SinkKind::Video) s.video_bytes += k;
        // Published after the copy, so the reader does not see bytes that are not there yet. The
        // mask needs a ring size that is a power of two: 0x1FF00 + 0x100 gives 0x20000, which
        // becomes 0.
        publish_write(d.sink, ring, (write + k) & (ring.size - 1), k);
        consume(k);
        d.left -= k;
    }
    return kOk;
}

// Writes all of `count` or nothing, so a pass that has to wait can repeat the call.
ResultCode write_prefix(SinkKind sink, const std::uint8_t* bytes, std::uint32_t count) {
    const RingView ring = ring_of(sink);
    std::uint32_t room = 0;
    // Asks for a copy piece on top of the prefix. A 14-byte prefix needs more than 3086 free; at
    // 3087 it leaves 3073, just enough for the first piece of deliver.
    if (ResultCode r = room_for(ring, count + kCopyPiece, room); r != kOk) return r;
    std::uint32_t write = ring.write->load(std::memory_order_relaxed);
    orvex::ring::write_wrapped(ring.base, ring.size, write, bytes, count);
    publish_write(sink, ring, orvex::ring::advance(write, count, ring.size), count);
    return kOk;
}

bool pts_queue_full(const VmInterface& vm) {
    const std::uint32_t n = VmInterface::kPtsQueueUsed;
    const std::uint32_t write = vm.PtsWriteIndex.load(std::memory_order_relaxed);
    // One entry stays unused, because equal indices mean an empty queue. Were n 8, write 2 and
    // read 3 would give (2 + 8 - 3) % 8 = 7, which is full.
    return (write + n - vm.PtsReadIndex.load(std::memory_order_acquire)) % n >= n - 1;
}

ResultCode need_pts_room() {
    State& s = *g_sieve;
    // Without a running video sink there is nothing to wait for, as append_pts drops the time
    // stamp then.
    if (!sink_runs(s.video_sink) || !pts_queue_full(*s.vm)) return kOk;
    s.wait_for = WaitFor::PtsRoom;
    return kSinkFull;
}

// Does not check for room: on a full queue the write index would catch up with the read index and
// the queue would look empty. need_pts_room has to come first in the same pass.
void append_pts(std::int64_t pts, std::uint64_t position) {
    State& s = *g_sieve;
    if (!sink_runs(s.video_sink)) return;
    VmInterface& vm = *s.vm;
    const std::uint32_t write = vm.PtsWriteIndex.load(std::memory_order_relaxed);
    vm.PtsQueue[write].Pts = pts;
    vm.PtsQueue[write].BytePosition = position;
    // Stored last, so the decoder sees an entry only when both its fields are filled.
    vm.PtsWriteIndex.store((write + 1) % VmInterface::kPtsQueueUsed, std::memory_order_release);
    // Time stamps share the wake-up key of the video data.
    platform::signal(&vm.VideoWriteIndex);
}

}  // namespace sieve
