// The end of a stream and SP_WaitEnd. A parse pass that finds the input
// ended claims the end under the parse lock; its runner then plays the
// decoders out and posts 2024 with no lock held. SP_WaitEnd waits on
// signalled conditions and returns 0 at once when the chain is stopped, or
// was stopped or flushed since it was last started or run.
#include "SieveState.h"

namespace sieve {

void claim_end_of_stream() {
    State& s = *g_sieve;
    if (s.play_state != kRunning || s.ended) return;
    s.ended = true;
    const bool audio_runs = sink_runs(s.audio_sink) && s.audio_data_came;
    if (audio_runs) {
        s.audio->EndOfInput = 1;
        platform::signal(&s.audio->EndOfInput);
    }
    if (sink_runs(s.video_sink)) {
        s.vm->EndOfStream = 1;
        platform::signal(&s.vm->VideoWriteIndex);
    }
    s.end_claimed = true;
    s.end_waits_audio = audio_runs;
}

void play_out_end_of_stream(bool wait_audio) {
    State& s = *g_sieve;
    // Returns once the last picture is shown, or at a stop.
    if (sink_runs(s.video_sink)) {
        s.vm->WaitDrain();
        s.video_drained = true;
    }
    if (s.speed == kNormalSpeed && wait_audio) {
        while (!platform::wait_until(&s.audio_drained, kPlayOutWaitBound,
                                     [&] { return s.audio_drained.load() || s.play_state.load() == kStopped; })) {
        }
    }
    if (s.play_state != kStopped) post(platform::kMessageEndOfStream);
    s.end_reported = true;
    platform::signal(&s.end_reported);
}

namespace {

// Runs the end here when no parse will: the parsing thread has ended.
void end_without_parser() {
    State& s = *g_sieve;
    run_parse([&] {
        if (!s.ended) claim_end_of_stream();
        return kOk;
    });
}

// End of input at normal speed: played out once the end-of-stream procedure
// has finished, which plays the decoders out and posts 2024 before this
// returns, so a producer that stops at once cannot lose the message.
template <class Stopped>
void wait_for_end_of_stream(Stopped stopped) {
    State& s = *g_sieve;
    // End of input set without a notice counts as one.
    if (s.play_state == kRunning) request_parse();
    for (;;) {
        const bool orphaned_ready = platform::wait_until(&s.end_reported, kPlayOutWaitBound, [&] {
            return s.end_reported.load() || stopped() ||
                   (s.thread_ended.load() && !s.ended.load() && s.play_state.load() == kRunning);
        });
        if (s.end_reported || stopped()) return;
        if (orphaned_ready) end_without_parser();
    }
}

// No end of input: the producer pauses between pieces of one stream (a
// seamless cell boundary). Played out once every byte written has been
// parsed, the video decoder has shown the last picture it was given and the
// audio host has played the last sample.
template <class Stopped>
void play_out_without_end(Stopped stopped) {
    State& s = *g_sieve;
    SpInterface& record = *s.record;
    auto parsed = [&] {
        const std::uint32_t held = (record.WriteIndex.load(std::memory_order_acquire) -
                                    record.ReadIndex.load(std::memory_order_acquire)) & kInputMask;
        return held < 4 || s.ended.load() || s.thread_ended.load();
    };
    while (!platform::wait_until(&record.ReadIndex, kPlayOutWaitBound, [&] { return stopped() || parsed(); })) {
    }
    if (stopped()) return;
    // Sound plays only at normal speed: at other speeds the host was reset
    // and has nothing to play out.
    const bool audio = sink_runs(s.audio_sink) && s.audio_data_came && s.speed == kNormalSpeed;
    if (audio) {
        s.audio_end_event = false;  // an earlier drain's report says nothing of this one
        s.audio->DrainRequest = 1;
        platform::signal(&s.audio->EndOfInput);
    }
    // Returns once the picture of the last byte written is on screen (or at
    // a stop); the audio host plays out meanwhile.
    if (sink_runs(s.video_sink)) s.vm->WaitDrain();
    while (audio && !platform::wait_until(&s.audio_end_event, kPlayOutWaitBound,
                                          [&] { return s.audio_end_event.load() || stopped(); })) {
    }
}

// No end of input, a time asked for (param::PlayedTo): the producer wrote
// the next piece of the same stream already and waits only until the sound
// has played up to the end of the piece before it, so the decoders never
// run dry. Without sound playing there is no clock to wait for. A pause
// holds the wait (the piece before has not played out); the producer's
// owner resumes without it.
template <class Stopped>
void play_out_to(std::int32_t target, Stopped stopped) {
    State& s = *g_sieve;
    auto reached = [&] {
        const std::int32_t state = s.play_state.load();
        return stopped() || (state != kRunning && state != kPaused) || !sink_runs(s.audio_sink) ||
               !s.audio_data_came.load() || s.played_ms.load() >= target;
    };
    while (!platform::wait_until(&s.played_ms, kPlayOutWaitBound, reached)) {
    }
}

}  // namespace

std::int32_t sp_wait_end() {
    if (!g_sieve) return 0;
    State& s = *g_sieve;
    s.wait_end_running = true;
    // A stop or flush since the splitter was last started or run ends the
    // wait: one still to come, one whose flush puts the play state back
    // before this thread looks, and one that came before this call (the
    // producer's stop raced its own call here, and waits for it to return).
    const std::uint32_t stops = s.stops_at_run.load();
    auto stopped = [&s, stops] { return s.stops.load() != stops || s.play_state.load() == kStopped; };
    if (end_of_input() && s.speed > kNormalSpeed) {
        end_without_parser();  // the scan parses in the producer's thread, which is here
    } else if (end_of_input()) {
        wait_for_end_of_stream(stopped);
    } else if (const std::int32_t target = s.played_to.exchange(-1); target >= 0) {
        play_out_to(target, stopped);
    } else {
        play_out_without_end(stopped);
    }
    {
        std::scoped_lock guard(s.parse_mutex);
        s.scan.mirror_base = 0;
    }
    const std::int32_t result = stopped() ? 0 : 1;
    s.wait_end_running = false;
    platform::signal(&s.wait_end_running);
    return result;
}

}  // namespace sieve
