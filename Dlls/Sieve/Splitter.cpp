// SP_Initialize, the splitter's 20 operations and its parsing thread.
#include <cstring>
#include <mutex>

#include "SieveState.h"

namespace sieve {

std::unique_ptr<State> g_sieve;

namespace {

// The producer's operations and the parsing thread never parse at once.
std::recursive_mutex g_parse_mutex;
// Starting, joining and dropping the parsing thread: SP_Run restarts an
// ended thread on the producer's thread while SP_Flush (from a stop on
// another thread) ends it; a thread joined twice never returns.
std::mutex g_thread_mutex;

bool sink_runs(const std::atomic<std::int32_t>& sink) { return sink.load(std::memory_order_acquire) == kSinkRunning; }

void thread_body(std::stop_token) {
    State& s = *g_sieve;
    for (;;) {
        // "KillParsingThread" stays set until the thread has ended, so a
        // parse result that resets "MpegParsing" cannot hide it.
        platform::wait_any({&s.kill, &s.parsing});
        if (s.kill.is_set()) break;
        ResultCode r;
        {
            std::scoped_lock guard(g_parse_mutex);
            r = demux_once();
        }
        if (r == kEndOfData) {
            s.parsing.reset();
        } else if (r >= kUnknownStream && r <= kAudioStreamFailed) {
            break;
        } else if (r == kShortOfData) {
            if (end_of_input()) {
                s.parsing.reset();
                std::scoped_lock guard(g_parse_mutex);
                if (s.play_state != kStopped && !s.ended) end_of_stream();
            } else if (s.drain_requested) {
                zero_input_indices();
                s.parsing.reset();
            } else {
                platform::sleep_ms(10);
            }
        } else if (r == kSinkFull || r == kRetryLater) {
            platform::sleep_ms(20);
        } else if (r == kOk && s.play_state == kStopped) {
            s.parsing.reset();
        }
    }
    s.thread_ended = true;
}

ResultCode start_thread() {
    State& s = *g_sieve;
    s.kill.reset();
    s.thread_ended = false;
    try {
        s.thread = std::make_unique<platform::Thread>("SieveParse", thread_body);
    } catch (...) {
        s.thread_ended = true;
        return kNoThread;
    }
    return kOk;
}

void end_thread() {
    State& s = *g_sieve;
    std::scoped_lock guard(g_thread_mutex);
    if (!s.thread) return;
    s.kill.set();
    s.parsing.set();
    s.thread->join();
    s.thread.reset();
    s.kill.reset();
    s.parsing.reset();
}

// Operations --------------------------------------------------------------

ResultCode sp_start(platform::MessageTarget* notify) {
    if (!g_sieve) return kNotInitialised;
    State& s = *g_sieve;
    std::scoped_lock guard(g_parse_mutex);
    s.notify = notify;
    s.play_state = kOpened;
    s.ended = false;
    s.end_reported = false;
    s.video_drained = false;
    s.audio_drained = false;
    s.audio_end_event = false;
    s.start_reported = false;
    s.es_started = false;
    s.current = Delivery{};
    s.ts = TsState{};
    s.subpic_suppressed = s.suppress_switch;
    if (s.audio) s.audio->LastPtsMs = 0;
    if (detect_stream_kind() != kOk) return kUnknownStream;
    if (s.speed > kNormalSpeed) return kOk;  // scans parse in SP_DataWritten, picture by picture
    ResultCode r = demux_once();
    if (r == kSinkFull || r == kShortOfData || r == kRetryLater) return kOk;
    return r;
}

void sp_close() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    sp_stop();
    end_thread();
    close_sinks();
    if (s.record) {
        s.record->RingBase = nullptr;
        s.record->Lock = nullptr;
    }
    g_sieve.reset();
}

void sp_reserved() {}

void sp_run() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    s.video_drained = false;
    s.audio_drained = false;
    s.play_state = kRunning;
    if (sink_runs(s.subpic_sink)) s.vm->SubpicPlay();
    if (sink_runs(s.video_sink)) s.vm->Play();
    if (sink_runs(s.audio_sink) && s.speed == kNormalSpeed && s.audio_data_came) s.audio->Play();
    {
        std::scoped_lock guard(g_thread_mutex);
        if (!s.thread || s.thread_ended) {
            if (s.thread) s.thread->join();
            s.thread.reset();
            start_thread();
        }
    }
    if (s.speed <= kNormalSpeed) s.parsing.set();
}

void sp_pause() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    if (s.play_state == kPaused) return;
    if (sink_runs(s.audio_sink)) s.audio->Pause();
    if (sink_runs(s.video_sink)) s.vm->Pause();
    if (sink_runs(s.subpic_sink)) s.vm->SubpicPause();
    s.parsing.reset();
    s.play_state = kPaused;
}

}  // namespace

void sp_stop() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    std::int32_t state = s.play_state;
    if (state == kRunning || state == kPaused) {
        s.parsing.reset();
        s.play_state = kStopped;
        if (sink_runs(s.audio_sink)) s.audio->Reset();
        if (sink_runs(s.subpic_sink)) s.vm->SubpicStop();
        if (sink_runs(s.video_sink)) s.vm->Stop();
        end_thread();
    }
    sp_reset();
}

void sp_reset() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    if (s.play_state != kStopped) return;
    std::scoped_lock guard(g_parse_mutex);
    s.subpic_stream = 0xFF;  // no subpicture stream chosen
    s.caption_stream = 255;
    s.audio_kind = -1;
    s.audio_number = -1;
    s.subpic_display = 0;
    s.subpic_suppressed = false;
    s.kind = kKindNone;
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
    reset_scan_fields();
    zero_input_indices();
    if (sink_runs(s.audio_sink)) {
        if (s.audio_data_came) s.audio->Reserved2();
        std::scoped_lock audio_guard(s.audio_lock);
        s.audio_read = 0;
        s.audio_write = 0;
        s.audio->LastPtsMs = 0;
        s.audio->EndOfInput = 0;
        s.audio->DrainRequest = 0;
    }
    s.audio_data_came = false;
    if (sink_runs(s.video_sink)) {
        VmInterface& vm = *s.vm;
        vm.Reserved2();
        reset_video_queues(vm);
    }
    if (sink_runs(s.subpic_sink)) {
        s.vm->SubpicReadIndex = 0;
        s.vm->SubpicWriteIndex = 0;
    }
}

namespace {

// Runs `check` under the parse lock unless a parse holds it: a parse in
// progress may wait for decoder room, so the caller polls again later
// rather than block on it past a stop.
template <class Check>
void under_parse_lock(Check check) {
    std::unique_lock parse(g_parse_mutex, std::try_to_lock);
    if (parse.owns_lock()) check();
}

// End of input at normal speed: played out once the end-of-stream procedure
// has finished, which plays the decoders out and posts 2024 before this
// returns, so a producer that stops at once cannot lose the message. When
// the parse has used every byte and the procedure has not run (the parsing
// thread ended, or it sleeps after a notice-less end of input), it runs here.
void wait_for_end_of_stream() {
    State& s = *g_sieve;
    // End of input set without a notice counts as one: a parse that found
    // the ring empty before the flag came may have stopped looking.
    if (s.play_state == kRunning) s.parsing.set();
    while (!s.end_reported && s.play_state != kStopped) {
        if (!s.ended) {
            under_parse_lock([&] {
                bool parsed = input_available() < 4 && s.current.left == 0;
                if (!s.ended && (parsed || s.thread_ended)) end_of_stream();
            });
        }
        if (!s.end_reported) platform::sleep_ms(10);
    }
}

// No end of input: the producer pauses between pieces of one stream (a
// seamless cell boundary). Played out once every byte written has been
// parsed, the video decoder has shown the last picture it was given and the
// audio host has played the last sample.
void play_out_without_end() {
    State& s = *g_sieve;
    for (bool parsed = false; !parsed && s.play_state != kStopped;) {
        under_parse_lock([&] { parsed = input_available() < 4 || s.ended || s.thread_ended; });
        if (!parsed) platform::sleep_ms(10);
    }
    if (s.play_state == kStopped) return;
    // Sound plays only at normal speed: at other speeds the host was reset
    // and has nothing to play out.
    const bool audio = sink_runs(s.audio_sink) && s.audio_data_came && s.speed == kNormalSpeed;
    if (audio) {
        s.audio_end_event = false;  // an earlier drain's report says nothing of this one
        s.audio->DrainRequest = 1;
    }
    // Returns once the picture of the last byte written is on screen (or at
    // a stop); the audio host plays out meanwhile.
    if (sink_runs(s.video_sink)) s.vm->WaitDrain();
    while (audio && !s.audio_end_event && s.play_state != kStopped) platform::sleep_ms(10);
}

std::int32_t sp_wait_end() {
    if (!g_sieve) return 0;
    State& s = *g_sieve;
    s.wait_end_running = true;
    if (end_of_input() && s.speed > kNormalSpeed) {
        std::scoped_lock guard(g_parse_mutex);
        if (!s.ended) end_of_stream();
    } else if (end_of_input()) {
        wait_for_end_of_stream();
    } else {
        play_out_without_end();
    }
    s.scan.mirror_base = 0;
    s.wait_end_running = false;
    return s.play_state == kStopped ? 0 : 1;
}

void sp_set_window_rect(std::int32_t a, const orvex::Rect* dest, std::int32_t) {
    if (!g_sieve || !sink_runs(g_sieve->video_sink)) return;
    orvex::Rect none{};
    g_sieve->vm->SetWindowRect(a, a && dest ? dest : &none);
}

ResultCode sp_video_reserved() {
    if (g_sieve && sink_runs(g_sieve->video_sink)) g_sieve->vm->Reserved1();
    return kOk;
}

void set_video_property(std::int32_t code, const void* value) {
    if (sink_runs(g_sieve->video_sink)) g_sieve->vm->SetProperty(code, value);
}

void sp_set_parameter(std::int32_t type, const void* value) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    const auto* v = static_cast<const std::int32_t*>(value);
    if (!value && type != param::ClearOverlay && type != param::SuppressSubpic && type != param::RiffInput) return;
    bool video = sink_runs(s.video_sink), audio = sink_runs(s.audio_sink);
    switch (type) {
    case param::DisplayMode:
        std::memcpy(s.display_mode.data(), v, 8);
        s.display_mode_set = true;
        if (video) s.vm->SetProperty(5, s.display_mode.data());
        break;
    case param::VideoStandard: set_video_property(4, v); break;
    case param::StereoMode:
        s.stereo_mode = v[0];
        if (audio) s.audio->SetParam(14, v);
        break;
    case param::AudioSelect:
        s.audio_kind = v[1];
        s.audio_number = v[2];
        if (audio) {
            s.audio->SetParam(4, &v[1]);
            s.audio->SetParam(5, &v[2]);
        }
        break;
    case param::SubpicSelect:
        s.subpic_display = v[1];
        s.subpic_stream = v[2];
        break;
    case param::Palette:
        std::memcpy(s.palette.data(), value, s.palette.size());
        if (video) s.vm->SetProperty(0, s.palette.data());
        else s.palette_pending = true;
        break;
    case param::Highlight:
        std::memcpy(s.highlight.data(), value, s.highlight.size());
        if (video) s.vm->SetProperty(1, s.highlight.data());
        else s.highlight_pending = true;
        break;
    case param::Speed: {
        std::int32_t old = s.speed.exchange(v[0]);
        s.scan.mirror_base = 0;
        set_video_property(2, v);
        if (audio) {
            if (v[0] == kNormalSpeed) {
                s.last_audio_clock = 0;
                if (old != kNormalSpeed && s.audio_data_came && s.play_state == kRunning) s.audio->Play();
            } else {
                s.audio->Reset();
            }
        }
        break;
    }
    case param::ClearOverlay: set_video_property(6, nullptr); break;
    case param::SuppressSubpic: s.suppress_switch = true; break;
    case param::DisplayNotify:
        s.display_notify = v[0];
        s.display_notify_set = true;
        set_video_property(7, v);
        break;
    case param::ScreenMode: set_video_property(8, v); break;
    case param::ColourAdjust:
        s.colour_adjust = v[0];
        s.colour_adjust_set = true;
        set_video_property(9, v);
        break;
    case param::FrameDisplayMode:
        s.frame_display_mode = v[0];
        set_video_property(10, v);
        break;
    case param::VideoStream: s.video_id = 0xE0 + ((v[0] % 3 + 3) % 3); break;
    case param::RiffInput: s.riff_switch = true; break;
    case param::BaseSeconds: {
        s.base_seconds = v[0];
        std::int32_t ignored = 0;
        if (audio) s.audio->SetParam(18, &ignored);
        break;
    }
    case param::CaptionStream: s.caption_stream = v[1] & 0xFF; break;
    case param::SubpicSelectEx: {
        s.subpic_stream = v[1];
        s.subpic_suppressed = v[2] != 0;
        std::int32_t select[3] = {s.subpic_display, s.subpic_stream, s.caption_stream};
        if (sink_runs(s.subpic_sink)) s.vm->SetProperty(11, select);
        break;
    }
    case param::DestRect: set_video_property(12, value); break;
    case param::Ac3Downmix:
        s.downmix = v[0];
        if (audio) s.audio->SetParam(12, v);
        break;
    default: break;
    }
}

void sp_get_parameter(std::int32_t type, std::int32_t* out) {
    if (!g_sieve || !out) return;
    State& s = *g_sieve;
    if (type == param::PendingError) {
        ResultCode e = s.video_error.exchange(0);
        if (e == 0) e = s.audio_error.exchange(0);
        *out = static_cast<std::int32_t>(e);
    } else if (type == param::ScanVerdict) {
        *out = s.scan.picture_state;
    }
}

void sp_repaint(const orvex::Rect* rect) {
    if (g_sieve && rect && sink_runs(g_sieve->video_sink)) g_sieve->vm->Repaint(rect);
}

ResultCode sp_get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    if (!g_sieve) return kNotInitialised;
    if (!seconds || !discontinuity) return kNullArgument;
    State& s = *g_sieve;
    if (sink_runs(s.video_sink)) return s.vm->GetTime(seconds, discontinuity);
    *seconds = s.base_seconds + s.last_audio_clock / 1000;
    *discontinuity = 0;
    return kOk;
}

ResultCode sp_data_written() {
    if (!g_sieve) return kNotInitialised;
    State& s = *g_sieve;
    if (s.ended) {
        if (sink_runs(s.video_sink)) s.vm->EndOfStream = 1;
        if (sink_runs(s.audio_sink) && s.audio_data_came) s.audio->EndOfInput = 1;
        return kEndOfData;
    }
    if (s.speed <= kNormalSpeed) {
        s.parsing.set();
        return kOk;
    }
    s.parsing.reset();
    for (;;) {
        ResultCode r;
        {
            std::scoped_lock guard(g_parse_mutex);
            r = scan_pass();
        }
        if (r == kSinkFull || r == kRetryLater) {
            platform::sleep_ms(20);
            continue;
        }
        if (r == kEndOfData || r == kUnknownStream || r == kScanPicture || r == kScanPictureSameTime) return r;
        return kOk;
    }
}

void sp_flush(std::int32_t force) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    if (!force && !s.wait_end_running) {
        sp_pause();
        return;
    }
    std::int32_t previous = s.play_state;
    s.play_state = kStopped;
    if (sink_runs(s.audio_sink)) s.audio->Reset();
    if (sink_runs(s.subpic_sink)) s.vm->SubpicStop();
    if (sink_runs(s.video_sink)) s.vm->Stop();
    while (s.wait_end_running) platform::sleep_ms(5);
    end_thread();
    sp_reset();
    s.play_state = previous;
}

void sp_drain() {
    if (!g_sieve) return;
    State& s = *g_sieve;
    s.parsing.reset();
    while (((s.record->WriteIndex - s.record->ReadIndex) & kInputMask) >= 4 && s.play_state != kStopped)
        platform::sleep_ms(10);
    std::scoped_lock guard(g_parse_mutex);
    zero_input_indices();
}

ResultCode sp_caption_start(std::int32_t) {
    if (!g_sieve || !sink_runs(g_sieve->video_sink)) return kNoVideoDecoder;
    return g_sieve->vm->CaptionStart ? g_sieve->vm->CaptionStart() : kNoVideoDecoder;
}

ResultCode sp_caption_get_text(char* text, std::int32_t* time) {
    if (!g_sieve || !sink_runs(g_sieve->video_sink) || !g_sieve->vm->CaptionGetText) return kNoVideoDecoder;
    if (!text || !time) return kNullArgument;
    return g_sieve->vm->CaptionGetText(text, time) ? kOk : kNoCaptionText;
}

ResultCode sp_caption_stop(std::int32_t) {
    if (!g_sieve || !sink_runs(g_sieve->video_sink)) return kNoVideoDecoder;
    if (g_sieve->vm->CaptionStop) g_sieve->vm->CaptionStop();
    return kOk;
}

}  // namespace

}  // namespace sieve

using namespace sieve;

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
    record->DataWritten = &sp_data_written;
    record->Flush = &sp_flush;
    record->Drain = &sp_drain;
    record->CaptionStart = &sp_caption_start;
    record->CaptionGetText = &sp_caption_get_text;
    record->CaptionStop = &sp_caption_stop;
    if (start_thread() != kOk) {
        g_sieve.reset();
        record->RingBase = nullptr;
        return kNoThread;
    }
    record->Lock = &g_sieve->lock;
    return kOk;
}
