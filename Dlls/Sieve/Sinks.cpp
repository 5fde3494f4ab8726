// The decoder sinks: loading Pictor and Sonora, the copies into their rings,
// the time-stamp queue, the callbacks of the audio host and the end of
// stream.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "ByteRing.h"
#include "SieveState.h"

namespace sieve {

namespace {

void notify_callback(std::int32_t code);

void fail_video(ResultCode code) {
    State& s = *g_sieve;
    s.video_error = code;
    s.video_sink = kSinkFailed;
    post(platform::kMessageEngineError);
}

bool video_slots_complete(const VmInterface& vm) {
    return vm.Open && vm.Close && vm.Play && vm.Pause && vm.Stop && vm.Reserved1 && vm.SetWindowRect && vm.Repaint &&
           vm.GetTime && vm.SetProperty && vm.SetClock && vm.SubpicOpen && vm.SubpicClose && vm.SubpicPlay &&
           vm.SubpicPause && vm.SubpicStop && vm.WaitDrain && vm.SetStartTime && vm.GetLastError;
}

void send_kept_video_values() {
    State& s = *g_sieve;
    VmInterface& vm = *s.vm;
    if (s.colour_adjust_set) vm.SetProperty(9, &s.colour_adjust);
    if (s.display_notify_set) vm.SetProperty(7, &s.display_notify);
    if (s.palette_pending) {
        vm.SetProperty(0, s.palette.data());
        s.palette_pending = false;
    }
    if (s.highlight_pending) {
        vm.SetProperty(1, s.highlight.data());
        s.highlight_pending = false;
    }
    if (s.display_mode_set) vm.SetProperty(5, s.display_mode.data());
    vm.SetProperty(10, &s.frame_display_mode);
}

// Audio host callbacks.
void audio_event(std::int32_t code) {
    if (!g_sieve) return;
    switch (code & 0xFF) {
    case 0:
        if (g_sieve->ended) g_sieve->audio_drained = true;
        break;
    case 4: g_sieve->audio_end_event = true; break;
    default: break;
    }
}

void audio_clock(std::uint32_t ms) {
    State& s = *g_sieve;
    if (s.speed != kNormalSpeed) return;
    if (s.video_sink.load(std::memory_order_acquire) == kSinkRunning) s.vm->SetClock(static_cast<std::int32_t>(ms));
    else s.last_audio_clock = static_cast<std::int32_t>(ms);
}

ResultCode audio_video_reserved() {
    State& s = *g_sieve;
    if (s.video_sink.load(std::memory_order_acquire) == kSinkRunning) s.vm->Reserved1();
    return kOk;
}

void copy_audio(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got, bool take) {
    State& s = *g_sieve;
    std::scoped_lock guard(s.audio_lock);
    std::uint32_t read = s.audio_read.load(std::memory_order_relaxed);
    std::uint32_t filled = orvex::ring::filled(read, s.audio_write.load(std::memory_order_acquire), kAudioRingSize);
    std::uint32_t n = buffer ? std::min(count, filled) : 0;
    if (n) orvex::ring::read_wrapped(s.audio_ring.get(), kAudioRingSize, read, buffer, n);
    if (take) s.audio_read.store(orvex::ring::advance(read, n, kAudioRingSize), std::memory_order_release);
    if (got) *got = n;
}
void audio_read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) { copy_audio(buffer, count, got, true); }
void audio_peek(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) { copy_audio(buffer, count, got, false); }

bool audio_slots_complete(const AudioInterface& a) {
    return a.Close && a.Reserved1 && a.Play && a.Pause && a.Reset && a.Reserved2 && a.SetParam && a.GetParam;
}

void notify_callback(std::int32_t code) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    switch (code & 0xFF) {
    case 0:
        if (s.ended) s.audio_drained = true;
        break;
    case 1:
        if (s.ended) s.video_drained = true;
        break;
    case 3:
        if (s.video_sink.load(std::memory_order_acquire) == kSinkRunning) s.video_error = s.vm->GetLastError();
        post(platform::kMessageEngineError);
        break;
    case 4: s.audio_end_event = true; break;
    default: break;
    }
}

struct RingView {
    std::uint8_t* base;
    std::uint32_t size;
    std::atomic<std::uint32_t>* read;
    std::atomic<std::uint32_t>* write;
};

RingView ring_of(SinkKind sink) {
    State& s = *g_sieve;
    switch (sink) {
    case SinkKind::Video: return {s.video_ring.get(), VmInterface::kVideoRingSize, &s.vm->VideoReadIndex, &s.vm->VideoWriteIndex};
    case SinkKind::Subpicture:
        return {s.subpic_ring.get(), VmInterface::kSubpicRingSize, &s.vm->SubpicReadIndex, &s.vm->SubpicWriteIndex};
    default: return {s.audio_ring.get(), kAudioRingSize, &s.audio_read, &s.audio_write};
    }
}

// Waits until the ring has more than `need` bytes free. 0, kSinkFull in play
// state 1, kEndOfData when stopped.
ResultCode wait_for_room(const RingView& ring, std::uint32_t need, std::uint32_t& room) {
    for (;;) {
        std::int32_t state = g_sieve->play_state.load();
        if (state == kStopped) return kEndOfData;
        room = orvex::ring::free_room(ring.read->load(std::memory_order_acquire), ring.write->load(std::memory_order_relaxed),
                                      ring.size);
        if (room > need) return kOk;
        if (state == kOpened) return kSinkFull;
        platform::sleep_ms(20);
    }
}

void publish_write(SinkKind sink, const RingView& ring, std::uint32_t write) {
    if (sink == SinkKind::Audio) {
        std::scoped_lock guard(g_sieve->audio_lock);
        ring.write->store(write, std::memory_order_release);
    } else {
        ring.write->store(write, std::memory_order_release);
    }
}

}  // namespace

void post(std::uint32_t message) { platform::send_notify_message(g_sieve->notify.load(), message, 0, 0); }

std::uint64_t video_position() { return g_sieve->video_bytes; }

bool all_sinks_failed() {
    State& s = *g_sieve;
    return s.video_sink == kSinkFailed && s.audio_sink == kSinkFailed && s.subpic_sink == kSinkFailed;
}

void send_audio_param(std::int32_t id, std::int32_t value) {
    State& s = *g_sieve;
    if (s.audio_sink == kSinkRunning) s.audio->SetParam(id, &value);
}

ResultCode open_video_sink() {
    State& s = *g_sieve;
    if (s.video_sink == kSinkRunning) return kOk;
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
        vm->NotifyCallback = &notify_callback;
        ResultCode r = initialise(vm.get());
        if (r == kOk && !video_slots_complete(*vm)) r = kVideoEntryMissing;
        if (r != kOk) {
            fail_video(r);
            return r;
        }
        s.vm = std::move(vm);
        s.video_library = std::move(library);
    }
    auto ring = try_make_bytes(VmInterface::kVideoRingSize);
    if (!ring) {
        fail_video(kNoMemory);
        return kNoMemory;
    }
    VmInterface& vm = *s.vm;
    vm.VideoRing = ring.get();
    reset_video_queues(vm);
    ResultCode r = vm.Open(s.notify.load());
    s.video_error = r;
    if (r != kOk) {
        vm.VideoRing = nullptr;
        fail_video(r);
        return r;
    }
    s.video_ring = std::move(ring);
    s.video_bytes = 0;
    s.picture_scan = PictureScan{};
    if (s.play_state == kRunning) vm.Play();
    send_kept_video_values();
    s.video_sink.store(kSinkRunning, std::memory_order_release);
    return kOk;
}

ResultCode open_subpic_sink() {
    State& s = *g_sieve;
    if (s.subpic_sink == kSinkRunning) return kOk;
    if (s.video_sink != kSinkRunning) return kNoVideoDecoder;
    auto ring = try_make_bytes(VmInterface::kSubpicRingSize);
    if (!ring) {
        s.subpic_sink = kSinkFailed;
        return kNoMemory;
    }
    VmInterface& vm = *s.vm;
    vm.SubpicRing = ring.get();
    vm.SubpicReadIndex = 0;
    vm.SubpicWriteIndex = 0;
    ResultCode r = vm.SubpicOpen();
    if (r != kOk) {
        vm.SubpicRing = nullptr;
        s.subpic_sink = kSinkFailed;
        return r;
    }
    s.subpic_ring = std::move(ring);
    std::int32_t select[3] = {s.subpic_display, s.subpic_stream, s.caption_stream};
    vm.SetProperty(11, select);
    if (s.play_state == kRunning) vm.SubpicPlay();
    s.subpic_sink = kSinkRunning;
    return kOk;
}

ResultCode open_audio_sink(bool elementary) {
    State& s = *g_sieve;
    if (s.audio_sink == kSinkRunning) return kOk;
    auto fail = [&](ResultCode code) {
        s.audio_error = code;
        s.audio_sink = kSinkFailed;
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
    s.audio_read = 0;
    s.audio_write = 0;
    s.audio_ring = std::move(ring);
    record->OnEvent = &audio_event;
    record->OnClock = &audio_clock;
    record->VideoReserved = &audio_video_reserved;
    record->ReadData = &audio_read;
    record->PeekData = &audio_peek;
    if (elementary && s.audio_kind < 0) s.audio_kind = input_byte(0) == 0xFF ? 1 : 0;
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
    s.audio = std::move(record);
    s.audio_library = std::move(library);
    std::int32_t form = elementary ? 2 : 1;
    s.audio->SetParam(3, &form);
    std::int32_t kind = std::max(s.audio_kind, 0), number = std::max(s.audio_number, 0);
    s.audio->SetParam(4, &kind);
    s.audio->SetParam(5, &number);
    s.audio->SetParam(14, &s.stereo_mode);
    s.audio_sink = kSinkRunning;
    if (s.play_state == kRunning || s.play_state == kPaused) s.audio->Play();
    return kOk;
}

void close_sinks() {
    State& s = *g_sieve;
    if (s.audio) {
        s.audio->Close();
        s.audio.reset();
    }
    s.audio_ring.reset();
    s.audio_library.reset();
    s.audio_sink = kSinkNone;
    // The rings go only after the decoder's threads have stopped reading them.
    if (s.subpic_sink == kSinkRunning) s.vm->SubpicClose();
    s.subpic_sink = kSinkNone;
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

ResultCode deliver(Delivery& d) {
    State& s = *g_sieve;
    if (d.sink == SinkKind::Audio && s.audio_sink != kSinkRunning) d.sink = SinkKind::None;
    if (d.sink == SinkKind::Video && s.video_sink != kSinkRunning) d.sink = SinkKind::None;
    if (d.sink == SinkKind::Subpicture && s.subpic_sink != kSinkRunning) d.sink = SinkKind::None;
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
        if (ResultCode r = wait_for_room(ring, kCopyPiece, room); r != kOk) {
            publish_read_index();
            return r;
        }
        std::uint32_t write = ring.write->load(std::memory_order_relaxed);
        std::uint32_t k = std::min({room, ring.size - write, d.left, kInputSize - s.pos, kCopyPiece});
        const std::uint8_t* src = s.input.get() + s.pos;
        std::memcpy(ring.base + write, src, k);
        if (d.sink == SinkKind::Video) {
            if (scan_pictures) picture_scan(src, k);
            s.video_bytes += k;
        }
        publish_write(d.sink, ring, (write + k) & (ring.size - 1));
        s.pos = (s.pos + k) & kInputMask;
        d.left -= k;
    }
    publish_read_index();
    return kOk;
}

ResultCode write_prefix(SinkKind sink, const std::uint8_t* bytes, std::uint32_t count) {
    const RingView ring = ring_of(sink);
    std::uint32_t room = 0;
    if (ResultCode r = wait_for_room(ring, count + kCopyPiece, room); r != kOk) return r;
    std::uint32_t write = ring.write->load(std::memory_order_relaxed);
    orvex::ring::write_wrapped(ring.base, ring.size, write, bytes, count);
    publish_write(sink, ring, orvex::ring::advance(write, count, ring.size));
    return kOk;
}

void append_pts(std::int64_t pts, std::uint64_t position) {
    State& s = *g_sieve;
    if (s.video_sink.load(std::memory_order_acquire) != kSinkRunning) return;
    VmInterface& vm = *s.vm;
    const std::uint32_t n = VmInterface::kPtsQueueUsed;
    std::uint32_t write = vm.PtsWriteIndex.load(std::memory_order_relaxed);
    while ((write + n - vm.PtsReadIndex.load(std::memory_order_acquire)) % n >= n - 1) {
        if (s.play_state == kStopped) return;
        platform::sleep_ms(20);
    }
    vm.PtsQueue[write].Pts = pts;
    vm.PtsQueue[write].BytePosition = position;
    vm.PtsWriteIndex.store((write + 1) % n, std::memory_order_release);
}

void report_start_time(std::int64_t pts) {
    State& s = *g_sieve;
    s.start_reported = true;
    if (s.video_sink.load(std::memory_order_acquire) == kSinkRunning)
        s.vm->SetStartTime(static_cast<std::int32_t>(pts / orvex::kTicksPerMs));
}

void end_of_stream() {
    State& s = *g_sieve;
    if (s.play_state != kRunning) return;
    s.ended = true;
    bool audio_runs = s.audio_sink == kSinkRunning && s.audio_data_came;
    if (audio_runs) s.audio->EndOfInput = 1;
    if (s.video_sink == kSinkRunning) {
        s.vm->EndOfStream = 1;
        s.vm->WaitDrain();
        s.video_drained = true;
    }
    if (s.speed == kNormalSpeed && audio_runs) {
        while (!s.audio_drained && s.play_state != kStopped) platform::sleep_ms(10);
    }
    if (s.play_state != kStopped) post(platform::kMessageEndOfStream);
    s.end_reported = true;
}

}  // namespace sieve
