// The demultiplexer: stream kind detection, the program-stream pack loop,
// PES packet routing and the elementary-stream paths.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "ByteRing.h"
#include "SieveState.h"
#include "Thread.h"

namespace sieve {

std::uint32_t input_available() {
    return (g_sieve->record->WriteIndex.load(std::memory_order_acquire) - g_sieve->pos) & kInputMask;
}

void publish_read_index() {
    std::scoped_lock guard(g_sieve->lock);
    g_sieve->record->ReadIndex.store(g_sieve->pos, std::memory_order_release);
}

void consume(std::uint32_t count) {
    g_sieve->pos = (g_sieve->pos + count) & kInputMask;
    publish_read_index();
}

void zero_input_indices() {
    std::scoped_lock guard(g_sieve->lock);
    g_sieve->record->ReadIndex.store(0, std::memory_order_release);
    g_sieve->record->WriteIndex.store(0, std::memory_order_release);
    g_sieve->pos = 0;
}

bool end_of_input() { return g_sieve->record->EndOfInput.load(std::memory_order_acquire) != 0; }

namespace {

std::int64_t read_time(std::uint32_t at) {
    std::int64_t t = static_cast<std::int64_t>((input_byte(at) >> 1) & 7) << 30;
    t |= static_cast<std::int64_t>(input_byte(at + 1)) << 22;
    t |= static_cast<std::int64_t>(input_byte(at + 2) >> 1) << 15;
    t |= static_cast<std::int64_t>(input_byte(at + 3)) << 7;
    t |= static_cast<std::int64_t>(input_byte(at + 4) >> 1);
    return t;
}

bool audio_sync_at(std::uint32_t i) {
    std::uint8_t a = input_byte(i), b = input_byte(i + 1);
    return (a == 0xFF && b > 0xDF) || (a == 0x0B && b == 0x77) || (a == 0x77 && b == 0x0B);
}

// Skips the RIFF header up to the body of its "data" chunk; the sectors in it
// are framed by bytes the start-code search passes over.
bool skip_riff_header(std::uint32_t written) {
    std::uint32_t at = 12;
    while (at + 8 <= written) {
        bool data = input_byte(at) == 'd' && input_byte(at + 1) == 'a' && input_byte(at + 2) == 't' && input_byte(at + 3) == 'a';
        std::uint32_t size = input_byte(at + 4) | input_byte(at + 5) << 8 | input_byte(at + 6) << 16 |
                             static_cast<std::uint32_t>(input_byte(at + 7)) << 24;
        if (data) {
            consume(at + 8);
            return true;
        }
        if (size > written) return false;
        at += 8 + size + (size & 1);
    }
    return false;
}

}  // namespace

PesHeader parse_pes_header(std::uint32_t offset, std::uint32_t available) {
    PesHeader h;
    std::uint32_t at = offset + 6;
    if (available == 0) return h;
    std::uint8_t first = input_byte(at);
    if (first >= 0x80 && first <= 0xBF) {
        if (available < 3) return h;
        std::uint8_t flags = input_byte(at + 1);
        std::uint32_t length = input_byte(at + 2);
        if (3 + length > available) return h;
        if (flags & 0x80) {
            if (length < 5) return h;
            h.has_pts = true;
            h.pts = read_time(at + 3);
        }
        h.header = 3 + length;
        h.valid = true;
        return h;
    }
    std::uint32_t i = 0;
    while (i < available && input_byte(at + i) == 0xFF) ++i;
    if (i < available && (input_byte(at + i) & 0xC0) == 0x40) i += 2;
    if (i >= available) return h;
    std::uint8_t c = input_byte(at + i);
    if ((c >> 4) == 2) {
        if (i + 5 > available) return h;
        h.has_pts = true;
        h.pts = read_time(at + i);
        i += 5;
    } else if ((c >> 4) == 3) {
        if (i + 10 > available) return h;
        h.has_pts = true;
        h.pts = read_time(at + i);
        i += 10;
    } else {
        i += 1;
    }
    h.header = i;
    h.valid = true;
    return h;
}

// Finds the next start code, consuming the bytes before it. False when none
// is in the ring yet (the last two bytes stay, as they may begin one).
bool find_start_code() {
    std::uint32_t avail = input_available();
    std::uint32_t i = 0;
    while (i + 3 <= avail) {
        std::uint32_t at = (g_sieve->pos + i) & kInputMask;
        const std::uint8_t* base = g_sieve->input.get();
        // Fast skip: a start code needs a zero at i or i + 1.
        if (base[at] != 0) {
            std::uint32_t run = std::min(avail - i, kInputSize - at);
            const void* z = std::memchr(base + at, 0, run);
            if (!z) {
                i += run;
                continue;
            }
            i += static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(z) - (base + at));
            continue;
        }
        if (input_byte(i + 1) == 0 && input_byte(i + 2) == 1) {
            if (i) consume(i);
            return true;
        }
        ++i;
    }
    std::uint32_t keep = std::min<std::uint32_t>(avail, 2);
    if (avail > keep) consume(avail - keep);
    return false;
}

ResultCode detect_stream_kind() {
    State& s = *g_sieve;
    s.kind = kKindNone;
    s.transport = false;
    s.riff = false;
    s.pos = s.record->ReadIndex.load(std::memory_order_acquire);
    std::uint32_t written = input_available();
    if (written < 4) return kUnknownStream;
    if (input_byte(0) == 0x47) {
        if (written < 12) return kUnknownStream;
        s.kind = kKindProgram;
        s.transport = true;
        return kOk;
    }
    bool riff = input_byte(0) == 'R' && input_byte(1) == 'I' && input_byte(2) == 'F' && input_byte(3) == 'F';
    if (riff || s.riff_switch) {
        if (riff && !skip_riff_header(written)) return kUnknownStream;
        s.kind = kKindProgram;
        s.riff = true;
        return kOk;
    }
    std::uint32_t i = 0;
    while (i < written && input_byte(i) == 0) ++i;
    if (i >= 2 && i + 2 <= written && input_byte(i) == 1) {
        std::uint8_t code = input_byte(i + 1);
        if (code == 0xBA) {
            if (i - 2 + 12 > written) return kUnknownStream;
            s.kind = kKindProgram;
            return kOk;
        }
        if (code == 0xB3) {
            s.kind = kKindVideoEs;
            return kOk;
        }
    }
    if (i + 2 <= written && audio_sync_at(i)) {
        s.kind = kKindAudioEs;
        return kOk;
    }
    return kUnknownStream;
}

namespace {

// Routes one whole PES packet of `length` bytes after its length field,
// starting at the parse position. Consumes it, or leaves a delivery in
// progress.
ResultCode route_packet(std::uint32_t length) {
    State& s = *g_sieve;
    const std::uint32_t total = 6 + length;
    std::int32_t id = input_byte(3);
    std::int32_t speed = s.speed.load();
    auto skip = [&]() {
        consume(total);
        return kOk;
    };
    std::int32_t group = id & 0xF0;
    if (group != 0xB0 && group != 0xC0 && group != 0xD0 && group != 0xE0) return skip();
    if (group == 0xB0 && (id != 0xBD || speed > kNormalSpeed)) return skip();
    if (group == 0xC0 || group == 0xD0) {
        if (s.audio_sink == kSinkFailed || speed != kNormalSpeed) return skip();
    }
    if (group == 0xE0) {
        if (s.video_sink == kSinkFailed) return skip();
        if (s.video_sink == kSinkNone) s.video_id = id;
        else if (id != s.video_id) return skip();
    }
    PesHeader h = parse_pes_header(0, length);
    if (!h.valid) return skip();  // a header longer than its packet: drop and resynchronise
    std::uint32_t payload = length - h.header;
    SinkKind sink = group == 0xE0 ? SinkKind::Video : SinkKind::Audio;
    if (id == 0xBD) {
        if (payload < 1) return skip();
        std::int32_t sub = input_byte(6 + h.header);
        if (sub >= 0x20 && sub <= 0x3F) {
            if (s.subpic_sink == kSinkFailed || s.subpic_suppressed) return skip();
            if ((sub & 0x1F) != s.subpic_stream && (sub & 0x1F) != s.caption_stream) return skip();
            sink = SinkKind::Subpicture;
        } else if (sub >= 0x80 && sub <= 0x87) {
            if (s.audio_sink == kSinkFailed || speed != kNormalSpeed || payload < 4) return skip();
            if (s.audio_kind < 0) {
                s.audio_kind = 0;
                send_audio_param(4, 0);
            }
            if (s.audio_number < 0) {
                s.audio_number = sub & 0x1F;
                send_audio_param(5, s.audio_number);
            }
        } else if (sub >= 0xA0 && sub <= 0xAF) {
            if (s.audio_sink == kSinkFailed || speed != kNormalSpeed || payload < 7) return skip();
            if (s.audio_kind < 0) {
                s.audio_kind = 2;
                send_audio_param(4, 2);
            }
            if (s.audio_number < 0) {
                s.audio_number = sub & 0x1F;
                send_audio_param(5, s.audio_number);
            }
        } else {
            return skip();
        }
    } else if (sink == SinkKind::Audio) {
        if (s.audio_kind < 0) {
            s.audio_kind = 1;
            send_audio_param(4, 1);
        }
        if (s.audio_number < 0) {
            s.audio_number = 0;
            send_audio_param(5, 0);
        }
    }

    // The sink opens on its first packet; a failure drops the packet.
    if (sink == SinkKind::Video && s.video_sink == kSinkNone && open_video_sink() != kOk) return skip();
    if (sink == SinkKind::Subpicture && s.subpic_sink != kSinkRunning) {
        // Without a running video sink the packet waits for it: skipped, not failed.
        if (s.video_sink != kSinkRunning) return skip();
        if (open_subpic_sink() != kOk) return skip();
    }
    if (sink == SinkKind::Audio && s.audio_sink == kSinkNone && open_audio_sink(false) != kOk) return skip();

    if (h.has_pts && !s.start_reported) report_start_time(h.pts);
    Delivery d;
    d.sink = sink;
    if (sink == SinkKind::Video) {
        if (h.has_pts) append_pts(h.pts, video_position());
        consume(6 + h.header);
        d.left = payload;
    } else {
        if (sink == SinkKind::Audio) s.audio_data_came = true;
        d.left = total;  // the audio host and the subpicture decoder parse the packet themselves
    }
    s.current = d;
    return continue_delivery();
}

// The end of a pass that drained the ring at end of input.
ResultCode finish_drained() {
    State& s = *g_sieve;
    s.parsing.reset();
    std::int32_t state = s.play_state.load();
    if (state == kStopped) return kOk;
    if (state == kOpened) return kEndOfData;
    if (!s.ended) end_of_stream();
    return kEndOfData;
}

ResultCode demux_program() {
    State& s = *g_sieve;
    if (ResultCode r = continue_delivery(); r != kOk) return r;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (s.ended) return kEndOfData;
        if (s.transport) {
            ResultCode r = demux_transport_packet();
            if (r == kShortOfData && end_of_input()) return finish_drained();
            if (r != kOk) return r;
            if (all_sinks_failed()) break;
            continue;
        }
        if (input_available() < 4 || !find_start_code() || input_available() < 4) {
            if (!end_of_input()) return kShortOfData;
            consume(input_available());  // trailing bytes that start nothing
            return finish_drained();
        }
        std::uint8_t code = input_byte(3);
        std::uint32_t avail = input_available();
        if (code == 0xB9) {
            consume(4);
            if (s.riff) zero_input_indices();
            s.parsing.reset();
            if (s.play_state == kRunning && !s.ended) end_of_stream();
            return kEndOfData;
        }
        if (code == 0xBA) {
            if (avail < 5) return kShortOfData;
            bool mpeg1 = (input_byte(4) & 0xC0) != 0x40;
            if (mpeg1) {
                if (avail < 12) return kShortOfData;
                consume(12);
            } else {
                if (avail < 14) return kShortOfData;
                std::uint32_t stuffing = input_byte(13) & 7;
                if (avail < 14 + stuffing) return kShortOfData;
                consume(14 + stuffing);
            }
            continue;
        }
        if (code < 0xBB) {
            consume(4);  // a start code of the video layer outside any packet
            continue;
        }
        if (avail < 6) return kShortOfData;
        std::uint32_t length = static_cast<std::uint32_t>(input_byte(4)) << 8 | input_byte(5);
        if (avail < 6 + length) {
            if (!end_of_input()) return kShortOfData;
            consume(avail);  // a packet cut short by the end of the input
            continue;
        }
        if (code == 0xBB) {
            consume(6 + length);
            continue;
        }
        ResultCode r = route_packet(length);
        if (r != kOk) return r;
        if (all_sinks_failed()) break;
    }
    s.video_error = kAllSinksFailed;
    post(platform::kMessageEngineError);
    return kAllSinksFailed;
}

// Video or audio elementary stream: every byte goes to the one sink.
ResultCode demux_elementary(bool video) {
    State& s = *g_sieve;
    std::atomic<std::int32_t>& sink = video ? s.video_sink : s.audio_sink;
    const ResultCode failed = video ? kVideoStreamFailed : kAudioStreamFailed;
    if (sink == kSinkFailed) return failed;
    if (sink == kSinkNone) {
        if ((video ? open_video_sink() : open_audio_sink(true)) != kOk) return failed;
    }
    if (!s.es_started) {
        s.es_started = true;
        if (video) append_pts(static_cast<std::int64_t>(s.base_seconds.load()) * 90000, 0);
        else s.audio_data_came = true;
    }
    if (ResultCode r = continue_delivery(); r != kOk) return r;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (s.ended) return kEndOfData;
        std::uint32_t avail = input_available();
        if (avail == 0) {
            if (end_of_input()) return finish_drained();
            return kShortOfData;
        }
        s.current = Delivery{video ? SinkKind::Video : SinkKind::Audio, avail, 0, 0};
        if (ResultCode r = continue_delivery(); r != kOk) return r;
    }
}

}  // namespace

ResultCode continue_delivery() {
    State& s = *g_sieve;
    if (s.current.sink != SinkKind::None && s.current.left > 0) {
        ResultCode r = deliver(s.current);
        if (r != kOk) return r == kEndOfData ? kOk : r;
    }
    if (s.current.skip_after) consume(s.current.skip_after);
    s.current = Delivery{};
    return kOk;
}

ResultCode demux_once() {
    State& s = *g_sieve;
    std::int32_t state = s.play_state.load();
    bool drained = end_of_input() && input_available() < 4 && s.current.left == 0;
    if (drained || s.ended || state == kStopped) {
        s.parsing.reset();
        if (state == kStopped) return kOk;
        if (!s.ended && state == kRunning) end_of_stream();
        return kEndOfData;
    }
    switch (s.kind) {
    case kKindProgram: return demux_program();
    case kKindVideoEs: return demux_elementary(true);
    case kKindAudioEs: return demux_elementary(false);
    default: return kUnknownStream;
    }
}

}  // namespace sieve
