// SP_Initialize, the splitter object's life and its control operations.
#include <cstring>
#include <mutex>

#include "SieveState.h"

namespace sieve {

// Holds the process's one splitter and the control operations that the host calls through its
// record. SP_Initialize builds the state and its input buffer, sp_start detects the stream kind
// and parses a first step, and sp_run asks for further parsing. New data then either raises a
// parse request or, at scan speed, is parsed on the caller's own thread. A stop keeps a fixed
// order: mark the state stopped, wake the waiters, stop the sinks, let a running WaitEnd leave,
// end the thread, then reset the queues. The operations here that touch the state return early
// while g_sieve is null.
std::unique_ptr<State> g_sieve;

namespace {

// A stop or flush: every wait below it (parse, play-out, SP_WaitEnd) ends at once.
void stop_everything_waiting(State& s) {
    // sp_start and sp_run copy this counter into stops_at_run, so a difference between the two
    // marks a stop since then. It is raised before the wake, so that a woken waiter already finds
    // the new count.
    s.stops.fetch_add(1);
    platform::signal_all();
}

// kFlushWaitBound limits one wait, not the total: the loop goes on until wait_end_running is
// false. Call stop_everything_waiting first, or this may wait for a play-out that nothing ends.
void wait_for_wait_end_to_leave(State& s) {
    while (!platform::wait_until(&s.wait_end_running, kFlushWaitBound, [&] { return !s.wait_end_running.load(); })) {
    }
}

void stop_sinks(State& s) {
    // The exchange uses the keep request up, so it holds for one stop and the next one clears the
    // subpicture again unless asked anew.
    const std::int32_t keep = s.keep_subpic_on_stop.exchange(false) ? 1 : 0;
    if (sink_runs(s.audio_sink)) s.audio->Reset();
    if (sink_runs(s.subpic_sink)) {
        // The property has to be set before SubpicStop, which is the call it is meant to
        // influence.
        if (keep) s.vm->SetProperty(VmProperty::KeepSubpicOnStop, &keep);
        s.vm->SubpicStop();
    }
    if (sink_runs(s.video_sink)) s.vm->Stop();
}

ResultCode sp_start(platform::MessageTarget* notify) {
    if (!g_sieve) return kNotInitialised;
    State& s = *g_sieve;
    s.stops_at_run = s.stops.load();
    // The flag lives outside the lambda because run_parse may call it more than once. Repeating
    // the setup would wipe the delivery and transport state that the first call left behind.
    bool begun = false;
    const PassResult pass = run_parse([&]() -> ResultCode {
        if (begun) return demux_once();  // again after a sink call
        begun = true;
        s.notify = notify;
        s.play_state = kOpened;
        s.ended = false;
        s.end_reported = false;
        s.video_drained = false;
        s.audio_drained = false;
        s.audio_end_event = false;
        s.start_reported = false;
        s.es_started = false;
        s.audio_played = false;
        s.current = Delivery{};
        s.ts = TsState{};
        s.subpic_suppressed = s.suppress_switch;
        if (sink_runs(s.audio_sink)) s.audio->LastPtsMs = 0;
        s.detect_pending = false;
        const ResultCode detected = detect_stream_kind(end_of_input());
        if (detected == kShortOfData) {
            // Too few bytes yet (a cell that starts before its first
            // sectors came): the parse tells the kind once they come.
            s.detect_pending = true;
            return kOk;
        }
        if (detected != kOk) return kUnknownStream;
        if (s.speed > kNormalSpeed) return kOk;  // scans parse in SP_DataWritten, picture by picture
        return demux_once();
    });
    const ResultCode r = pass.code;
    // A full sink, short input or a retry means the start has to go on later, not that it failed,
    // so the host gets kOk. Other codes, such as kUnknownStream from the detection, pass through.
    if (r == kSinkFull || r == kShortOfData || r == kRetryLater) return kOk;
    return r;
}

void sp_close() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    sp_stop();
    // sp_stop ends the thread only in its active branch, so an idle splitter still has one here.
    // It must be gone before reset() frees the state it works on.
    end_thread();
    close_sinks();
    if (s.record) {
        // The record belongs to the host and outlives the state. Both pointers lead into memory
        // that the reset below frees.
        s.record->RingBase = nullptr;
        s.record->Lock = nullptr;
    }
    g_sieve.reset();
}

void sp_reserved() {}

void sp_run() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    s.stops_at_run = s.stops.load();
    s.video_drained = false;
    s.audio_drained = false;
    s.play_state = kRunning;
    if (sink_runs(s.subpic_sink)) s.vm->SubpicPlay();
    if (sink_runs(s.video_sink)) s.vm->Play();
    // Audio is started here only at normal speed and once some audio data has arrived; a stream
    // without audio leaves its sink unstarted.
    if (sink_runs(s.audio_sink) && s.speed == kNormalSpeed && s.audio_data_came) s.audio->Play();
    ensure_thread();
    if (s.speed <= kNormalSpeed) request_parse();
}

void sp_pause() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    if (s.play_state == kPaused) return;
    if (sink_runs(s.audio_sink)) s.audio->Pause();
    if (sink_runs(s.video_sink)) s.vm->Pause();
    if (sink_runs(s.subpic_sink)) s.vm->SubpicPause();
    // The pending request is withdrawn so that parsing does not go on behind the pause; sp_run
    // makes a new one at normal speed or below.
    s.parse_request = false;
    s.play_state = kPaused;
}

}  // namespace

void sp_stop() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    std::int32_t state = s.play_state;
    // A WaitEnd in progress is played out by nothing once stopped: the
    // decoders stop in any state then, so its waits end. A splitter started
    // and never run stops too: its input is dropped, or the next start
    // would parse on from where this one left off.
    if (state == kOpened || state == kRunning || state == kPaused || s.wait_end_running) {
        s.parse_request = false;
        // The state changes before the wake-up because waits such as those in sp_data_written and
        // sp_drain test for kStopped. Woken earlier, they would find nothing changed and sleep
        // again.
        s.play_state = kStopped;
        stop_everything_waiting(s);
        stop_sinks(s);
        // The queues are reset below: a WaitEnd still inside the decoders'
        // drain leaves first (the stop has ended its waits).
        wait_for_wait_end_to_leave(s);
        end_thread();
    } else {
        stop_everything_waiting(s);
    }
    // sp_reset acts only in state kStopped. After the else branch it therefore clears a splitter
    // that was already stopped and leaves one in another idle state as it is.
    sp_reset();
}

void sp_reset() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    if (s.play_state != kStopped) return;
    bool audio_had_data = false;
    {
        // The parser's fields are cleared under the parse lock, which is released before the
        // decoder calls and taken again for the queues.
        std::scoped_lock guard(s.parse_mutex);
        s.subpic_stream = 0xFF;  // no subpicture stream chosen
        s.caption_stream = 255;
        s.audio_kind = -1;
        s.audio_number = -1;
        s.subpic_display = 0;
        s.subpic_suppressed = false;
        s.kind = kKindNone;
        s.detect_pending = false;
        s.transport = false;
        s.riff = false;
        s.riff_switch = false;
        s.video_drained = false;
        s.audio_drained = false;
        s.audio_end_event = false;
        s.ended = false;
        s.end_reported = false;
        s.record->EndOfInput = 0;
        s.current = Delivery{};
        s.ts = TsState{};
        s.video_bytes = 0;
        s.picture_scan = PictureScan{};
        reset_scan_fields();
        zero_input_indices();
        // Read and cleared in one step under the lock, because the decision to call the audio
        // decoder's Reserved2 falls after the lock is gone.
        audio_had_data = s.audio_data_came.exchange(false);
        s.played_ms = -1;
        s.played_to = -1;
    }
    // The decoders' resets, with no lock held; then their queues.
    const bool audio = sink_runs(s.audio_sink), video = sink_runs(s.video_sink), subpic = sink_runs(s.subpic_sink);
    if (audio && audio_had_data) s.audio->Reserved2();
    if (video) s.vm->Reserved2();
    std::scoped_lock guard(s.parse_mutex);
    if (audio) {
        {
            // Lock order is parse_mutex first, then audio_lock. The inner lock ends before the
            // signals, so a woken audio waiter does not run straight into it.
            std::scoped_lock audio_guard(s.audio_lock);
            s.audio_read = 0;
            s.audio_write = 0;
            s.audio->LastPtsMs = 0;
            s.audio->EndOfInput = 0;
            s.audio->DrainRequest = 0;
        }
        platform::signal(&s.audio->EndOfInput);
        platform::signal(&s.audio_read);
    }
    if (video) {
        reset_video_queues(*s.vm);
        platform::signal(&s.vm->VideoWriteIndex);
    }
    if (subpic) {
        s.vm->SubpicReadIndex = 0;
        s.vm->SubpicWriteIndex = 0;
        platform::signal(&s.vm->SubpicWriteIndex);
    }
}

namespace {

void sp_set_window_rect(std::int32_t a, const orvex::Rect* dest, std::int32_t) {
    if (!g_sieve || !sink_runs(g_sieve->video_sink)) return;
    orvex::Rect none{};
    // The decoder gets a valid rectangle pointer in every case: an empty one when a is zero or
    // dest is null.
    g_sieve->vm->SetWindowRect(a, a && dest ? dest : &none);
}

ResultCode sp_video_reserved() {
    if (g_sieve && sink_runs(g_sieve->video_sink)) g_sieve->vm->Reserved1();
    return kOk;
}

void sp_repaint(const orvex::Rect* rect) {
    if (g_sieve && rect && sink_runs(g_sieve->video_sink)) g_sieve->vm->Repaint(rect);
}

ResultCode sp_get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    if (!g_sieve) return kNotInitialised;
    if (!seconds || !discontinuity) return kNullArgument;
    State& s = *g_sieve;
    // A running video sink supplies the time. Without one it comes from the audio clock in
    // milliseconds: base_seconds 60 and a clock of 2500 give 62 seconds, with the fraction dropped
    // and no discontinuity.
    if (sink_runs(s.video_sink)) return s.vm->GetTime(seconds, discontinuity);
    *seconds = s.base_seconds + s.last_audio_clock / 1000;
    *discontinuity = 0;
    return kOk;
}

ResultCode sp_get_time_ms(std::int32_t* ms, std::int32_t* discontinuity) {
    if (!g_sieve) return kNotInitialised;
    if (!ms || !discontinuity) return kNullArgument;
    State& s = *g_sieve;
    if (sink_runs(s.video_sink)) {
        // GetTimeMs is an optional entry of the video sink. Without it the time has whole-second
        // steps, so 62 seconds become 62000, and GetTime's result code is passed on.
        if (s.vm->GetTimeMs) return s.vm->GetTimeMs(ms, discontinuity);
        std::int32_t seconds = 0;
        const ResultCode rc = s.vm->GetTime(&seconds, discontinuity);
        *ms = seconds * 1000;
        return rc;
    }
    *ms = s.base_seconds * 1000 + static_cast<std::int32_t>(s.last_audio_clock);
    *discontinuity = 0;
    return kOk;
}

ResultCode sp_data_written() {
    if (!g_sieve) return kNotInitialised;
    State& s = *g_sieve;
    // Once parsing has ended, new data is not looked at: each call passes the end on to the
    // running sinks. The flag is set before its signal so that the woken sink sees it.
    if (s.ended) {
        if (sink_runs(s.video_sink)) {
            s.vm->EndOfStream = 1;
            platform::signal(&s.vm->VideoWriteIndex);
        }
        if (sink_runs(s.audio_sink) && s.audio_data_came) {
            s.audio->EndOfInput = 1;
            platform::signal(&s.audio->EndOfInput);
        }
        return kEndOfData;
    }
    if (s.speed <= kNormalSpeed) {
        request_parse();
        return kOk;
    }
    // Scan speed: one picture at a time, parsed here.
    s.parse_request = false;
    for (;;) {
        const PassResult pass = run_parse([] { return scan_pass(); });
        const ResultCode r = pass.code;
        if (r == kSinkFull || r == kRetryLater) {
            // The wait's result is not used. Whether room, a stop or the time bound ended it, the
            // scan is tried again and its own code decides what follows.
            platform::wait_until(room_key(pass), kRoomWaitBound,
                                 [&] { return s.play_state.load() == kStopped || room_ready(pass); });
            continue;
        }
        // The host has to tell these four outcomes apart. The remaining ones, short input among
        // them, come back as kOk.
        if (r == kEndOfData || r == kUnknownStream || r == kScanPicture || r == kScanPictureSameTime) return r;
        return kOk;
    }
}

void sp_flush(std::int32_t force) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    // Without force and with no WaitEnd running, a flush is no more than a pause, and the queued
    // data stays.
    if (!force && !s.wait_end_running) {
        sp_pause();
        return;
    }
    // The state must read kStopped for a while, since sp_reset refuses to work otherwise. The
    // former value returns as the last step, so a paused splitter is paused again afterwards.
    std::int32_t previous = s.play_state;
    s.play_state = kStopped;
    s.keep_subpic_on_stop = false;  // a flush drops everything
    stop_everything_waiting(s);
    stop_sinks(s);
    wait_for_wait_end_to_leave(s);
    end_thread();
    sp_reset();
    s.play_state = previous;
}

void sp_drain() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    SpInterface& record = *s.record;
    s.parse_request = false;
    auto parsed = [&] {
        // The masked difference stays right when the write index has wrapped: write at 2 and read
        // 6 bytes before the ring's end give 8 held. Up to 3 bytes count as drained, as waiting
        // for them could last forever.
        const std::uint32_t held = (record.WriteIndex.load(std::memory_order_acquire) -
                                    record.ReadIndex.load(std::memory_order_acquire)) & kInputMask;
        return held < 4 || s.play_state.load() == kStopped;
    };
    while (!platform::wait_until(&record.ReadIndex, kInputWaitBound, parsed)) {
    }
    // The parse lock keeps a parse pass from using the indices while both go back to zero.
    std::scoped_lock guard(s.parse_mutex);
    zero_input_indices();
}

// A caption reader may start as soon as a title is chosen, before the video
// sink runs: its start is kept and made when the sink opens, and until then
// it finds no text (never an error).
ResultCode sp_caption_start(std::int32_t) {
    if (!g_sieve) return kNoVideoDecoder;
    g_sieve->captions_wanted.store(true);
    if (!sink_runs(g_sieve->video_sink)) return kOk;
    return g_sieve->vm->CaptionStart ? g_sieve->vm->CaptionStart() : kNoVideoDecoder;
}

ResultCode sp_caption_get_text(char* text, std::int32_t* time) {
    if (!g_sieve) return kNoVideoDecoder;
    if (!text || !time) return kNullArgument;
    if (!sink_runs(g_sieve->video_sink)) {
        // The wish separates a reader that started early, which gets empty text and time 0, from
        // one that never started, which gets kNoVideoDecoder.
        if (!g_sieve->captions_wanted.load()) return kNoVideoDecoder;
        text[0] = 0;
        *time = 0;
        return kNoCaptionText;
    }
    if (!g_sieve->vm->CaptionGetText) return kNoVideoDecoder;
    return g_sieve->vm->CaptionGetText(text, time) ? kOk : kNoCaptionText;
}

ResultCode sp_caption_stop(std::int32_t) {
    if (!g_sieve) return kNoVideoDecoder;
    // Taking the wish back also keeps a sink that opens later from starting captions. Its old
    // value tells whether there was a start to undo.
    const bool wanted = g_sieve->captions_wanted.exchange(false);
    if (!sink_runs(g_sieve->video_sink)) return wanted ? kOk : kNoVideoDecoder;
    if (g_sieve->vm->CaptionStop) g_sieve->vm->CaptionStop();
    return kOk;
}

}  // namespace

}  // namespace sieve

using namespace sieve;

// The record must stay valid until Close, because the state keeps a pointer to it. Returns
// kNullArgument, kNoMemory or kNoThread on failure, and g_sieve is then null, except that a null
// record leaves an existing splitter untouched.
ORVEX_EXPORT orvex::ResultCode SP_Initialize(SpInterface* record) {
    if (!record) return kNullArgument;
    sp_close();  // one splitter a process: an earlier one is closed first
    auto state = try_make<State>();
    if (!state) return kNoMemory;
    state->input = try_make_bytes(kInputSize);
    if (!state->input) return kNoMemory;
    state->record = record;
    g_sieve = std::move(state);
    record->ReadIndex = 0;
    record->WriteIndex = 0;
    record->EndOfInput = 0;
    record->RingBase = g_sieve->input.get();
    record->Start = &sp_start;
    record->Close = &sp_close;
    record->Reserved = &sp_reserved;
    record->Run = &sp_run;
    record->Pause = &sp_pause;
    record->Stop = &sp_stop;
    record->Reset = &sp_reset;
    record->WaitEnd = &sp_wait_end;
    record->SetWindowRect = &sp_set_window_rect;
    record->VideoReserved = &sp_video_reserved;
    record->SetParameter = &sp_set_parameter;
    record->GetParameter = &sp_get_parameter;
    record->Repaint = &sp_repaint;
    record->GetTime = &sp_get_time;
    record->GetTimeMs = &sp_get_time_ms;
    record->DataWritten = &sp_data_written;
    record->Flush = &sp_flush;
    record->Drain = &sp_drain;
    record->CaptionStart = &sp_caption_start;
    record->CaptionGetText = &sp_caption_get_text;
    record->CaptionStop = &sp_caption_stop;
    // The thread starts after the record is filled in. If it fails, RingBase is taken back since
    // its buffer is freed; the entry points stay set but find g_sieve null.
    if (start_thread() != kOk) {
        g_sieve.reset();
        record->RingBase = nullptr;
        return kNoThread;
    }
    record->Lock = &g_sieve->lock;
    return kOk;
}
