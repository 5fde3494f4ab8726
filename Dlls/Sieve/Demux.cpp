// The demultiplexer: stream kind detection, the program-stream pack loop,
// PES packet routing and the elementary-stream paths.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "ByteRing.h"
#include "SieveState.h"

namespace sieve {

std::uint32_t input_available() {
    return (g_sieve->record->WriteIndex.load(std::memory_order_acquire) - g_sieve->pos) & kInputMask;
}

void publish_read_index() {
    {
        std::scoped_lock guard(g_sieve->lock);
        g_sieve->record->ReadIndex.store(g_sieve->pos, std::memory_order_release);
    }
    platform::signal(&g_sieve->record->ReadIndex);  // a producer waiting for room
}

// A pass publishes its read index when it ends and, on the way, after every
// sixteenth of the ring, so a producer waiting for room refills the ring
// while a long pass goes on without a lock and a wake-up per packet.
constexpr std::uint32_t kPublishStep = kInputSize / 16;

void consume(std::uint32_t count) {
    State& s = *g_sieve;
    s.pos = (s.pos + count) & kInputMask;
    if (((s.pos - s.record->ReadIndex.load(std::memory_order_relaxed)) & kInputMask) >= kPublishStep)
        publish_read_index();
}

void publish_consumed() {
    if (g_sieve->pos != g_sieve->record->ReadIndex.load(std::memory_order_relaxed)) publish_read_index();
}

void zero_input_indices() {
    {
        std::scoped_lock guard(g_sieve->lock);
        g_sieve->record->ReadIndex.store(0, std::memory_order_release);
        g_sieve->record->WriteIndex.store(0, std::memory_order_release);
        g_sieve->pos = 0;
    }
    platform::signal(&g_sieve->record->ReadIndex);
}

namespace {

// The scan parser moves and publishes the read index its own way: what the
// search and the detection, which it shares, consume is published at once.
void consume_and_publish(std::uint32_t count) {
    consume(count);
    publish_consumed();
}

}  // namespace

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
// are framed by bytes the start-code search passes over. False while the
// header is not all in the ring.
bool skip_riff_header(std::uint32_t written) {
    std::uint32_t at = 12;
    while (at + 8 <= written) {
        bool data = input_byte(at) == 'd' && input_byte(at + 1) == 'a' && input_byte(at + 2) == 't' && input_byte(at + 3) == 'a';
        std::uint32_t size = input_byte(at + 4) | input_byte(at + 5) << 8 | input_byte(at + 6) << 16 |
                             static_cast<std::uint32_t>(input_byte(at + 7)) << 24;
        if (data) {
            consume_and_publish(at + 8);
            return true;
        }
        if (size > written) return false;
        at += 8 + size + (size & 1);
    }
    return false;
}

// Bytes searched for a place where the stream starts again.
constexpr std::uint32_t kResumeSearchBytes = 256 * 1024;
// Fewer bytes than this that hold no such place may still be followed by one.
constexpr std::uint32_t kResumeWaitBytes = 4096;

struct ResumePoint {
    std::int32_t kind = kKindNone;
    std::uint32_t at = 0;
};

bool pack_header_at(std::uint32_t i) {
    if (input_byte(i) != 0 || input_byte(i + 1) != 0 || input_byte(i + 2) != 1 || input_byte(i + 3) != 0xBA) return false;
    const std::uint8_t b = input_byte(i + 4);
    return (b & 0xC0) == 0x40 || (b & 0xF0) == 0x20;  // MPEG-2 '01', MPEG-1 '0010'
}

bool sequence_header_at(std::uint32_t i) {
    return input_byte(i) == 0 && input_byte(i + 1) == 0 && input_byte(i + 2) == 1 && input_byte(i + 3) == 0xB3;
}

// The bytes of the AC-3 frame at i (sync word in either byte order), 0 when
// none starts there.
std::uint32_t ac3_frame_bytes(std::uint32_t i) {
    static constexpr std::uint32_t kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                                192, 224, 256, 320, 384, 448, 512, 576, 640};
    const bool straight = input_byte(i) == 0x0B && input_byte(i + 1) == 0x77;
    const bool swapped = input_byte(i) == 0x77 && input_byte(i + 1) == 0x0B;
    if (!straight && !swapped) return 0;
    const std::uint8_t code = input_byte(i + (straight ? 4 : 5));
    const std::uint32_t fscod = code >> 6, frmsizecod = code & 0x3F;
    if (fscod == 3 || frmsizecod > 37) return 0;
    const std::uint32_t kbps = kKbps[frmsizecod / 2];
    const std::uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 96000 / 44100 + (frmsizecod & 1);
    return words * 2;
}

// The bytes of the MPEG audio frame at i, 0 when no valid header with a
// known length starts there; `fixed` gets the bits every frame shares.
std::uint32_t mpeg_audio_frame_bytes(std::uint32_t i, std::uint32_t& fixed) {
    static constexpr std::uint16_t kKbps[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
    const std::uint32_t h = std::uint32_t{input_byte(i)} << 24 | std::uint32_t{input_byte(i + 1)} << 16 |
                            std::uint32_t{input_byte(i + 2)} << 8 | input_byte(i + 3);
    if ((h & 0xFFE00000u) != 0xFFE00000u) return 0;
    const std::uint32_t version = (h >> 19) & 3, layer_bits = (h >> 17) & 3, kbps_index = (h >> 12) & 15,
                        rate_index = (h >> 10) & 3, padding = (h >> 9) & 1;
    if (version == 1 || layer_bits == 0 || kbps_index == 0 || kbps_index == 15 || rate_index == 3) return 0;
    const std::uint32_t layer = 4 - layer_bits;
    const std::uint32_t rate = kRates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const std::uint32_t kbps = kKbps[version == 3 ? 0 : 1][layer - 1][kbps_index];
    fixed = h & 0xFFFE0C00u;
    if (layer == 1) return (12 * kbps * 1000 / rate + padding) * 4;
    const std::uint32_t samples = layer == 3 && version != 3 ? 576 : 1152;
    return samples / 8 * kbps * 1000 / rate + padding;
}

// Three audio frames in line from i, each where the one before ends.
bool audio_frames_in_line(std::uint32_t i, std::uint32_t written) {
    constexpr int kFrames = 3;
    std::uint32_t at = i;
    if (const std::uint32_t first = ac3_frame_bytes(at); first > 0) {
        for (int n = 0; n < kFrames; ++n) {
            const std::uint32_t bytes = at + 6 <= written ? ac3_frame_bytes(at) : 0;
            if (bytes == 0) return false;
            at += bytes;
        }
        return true;
    }
    std::uint32_t first_fixed = 0;
    for (int n = 0; n < kFrames; ++n) {
        std::uint32_t fixed = 0;
        const std::uint32_t bytes = at + 4 <= written ? mpeg_audio_frame_bytes(at, fixed) : 0;
        if (bytes == 0 || (n > 0 && fixed != first_fixed)) return false;
        first_fixed = fixed;
        at += bytes;
    }
    return true;
}

constexpr std::uint32_t kRawSector = 2352;
constexpr std::array<std::uint8_t, 12> kSectorSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Whether a CD sector's sync pattern starts in the input before `end`.
bool sector_sync_before(std::uint32_t end, std::uint32_t written) {
    end = std::min(end, written);
    for (std::uint32_t i = 0; i + kSectorSync.size() <= end; ++i) {
        std::uint32_t k = 0;
        while (k < kSectorSync.size() && input_byte(i + k) == kSectorSync[k]) ++k;
        if (k == kSectorSync.size()) return true;
    }
    return false;
}

// Where the stream starts again in the first bytes of the input: a pack or
// sequence header first; failing those, audio frames in line.
ResumePoint find_resume_point(std::uint32_t written) {
    const std::uint32_t n = std::min(written, kResumeSearchBytes);
    for (std::uint32_t i = 0; i + 12 <= n; ++i) {
        if (input_byte(i + 2) > 1) {
            i += 2;  // no start code begins at i, i + 1 or i + 2
            continue;
        }
        if (pack_header_at(i)) return {kKindProgram, i};
        if (sequence_header_at(i)) return {kKindVideoEs, i};
    }
    for (std::uint32_t i = 0; i + 6 <= n; ++i) {
        const std::uint8_t b = input_byte(i);
        if (b != 0xFF && b != 0x0B && b != 0x77) continue;
        if (audio_frames_in_line(i, written)) return {kKindAudioEs, i};
    }
    return {};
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
            if (i) consume_and_publish(i);
            return true;
        }
        ++i;
    }
    std::uint32_t keep = std::min<std::uint32_t>(avail, 2);
    if (avail > keep) consume_and_publish(avail - keep);
    return false;
}

ResultCode detect_stream_kind(bool input_ended) {
    State& s = *g_sieve;
    s.kind = kKindNone;
    s.transport = false;
    s.riff = false;
    s.pos = s.record->ReadIndex.load(std::memory_order_acquire);
    const std::uint32_t written = input_available();
    // Too few bytes to tell: more may come, unless the input has ended or
    // the ring is as full as it gets.
    const bool final = input_ended || written + 4096 > kInputSize;
    const ResultCode too_short = final ? kUnknownStream : kShortOfData;
    if (written < 4) return kShortOfData;  // at the end of the input, an empty stream: it just ends
    if (input_byte(0) == 0x47) {
        if (written < 12) return too_short;
        s.kind = kKindProgram;
        s.transport = true;
        return kOk;
    }
    bool riff = input_byte(0) == 'R' && input_byte(1) == 'I' && input_byte(2) == 'F' && input_byte(3) == 'F';
    if (riff || s.riff_switch) {
        if (riff && !skip_riff_header(written)) return too_short;
        s.kind = kKindProgram;
        s.riff = true;
        return kOk;
    }
    std::uint32_t i = 0;
    while (i < written && input_byte(i) == 0) ++i;
    if (i + 2 > written) return too_short;  // zeros up to the end: a start code may follow
    if (i >= 2 && input_byte(i) == 1) {
        std::uint8_t code = input_byte(i + 1);
        if (code == 0xBA) {
            if (i - 2 + 12 > written) return too_short;
            s.kind = kKindProgram;
            return kOk;
        }
        if (code == 0xB3) {
            s.kind = kKindVideoEs;
            return kOk;
        }
    }
    // Audio frames from the first byte on; a short input whose first bytes
    // look like a frame is taken on trust.
    if (audio_sync_at(i) && (audio_frames_in_line(i, written) || final)) {
        consume_and_publish(i);
        s.kind = kKindAudioEs;
        return kOk;
    }
    // The input starts inside the stream (a producer that moved to a byte
    // offset: a time search, a scan or a return to normal speed): the stream
    // starts again at the next pack header or sequence header, or, in
    // audio, at the next frames in line.
    const ResumePoint resume = find_resume_point(written);
    if (resume.kind != kKindNone) {
        // Raw CD sectors (a RIFF file entered in the middle): their framing
        // lies between the packs.
        if (resume.kind == kKindProgram && sector_sync_before(resume.at + kRawSector + kSectorSync.size(), written))
            s.riff = true;
        consume_and_publish(resume.at);
        s.kind = resume.kind;
        return kOk;
    }
    // More bytes may hold the next pack: a few sectors' worth are waited
    // for. A few last bytes of the input that start nothing (a producer that
    // moved to its input's very end) make an empty stream: it just ends.
    if (written < kResumeWaitBytes) {
        if (final) consume_and_publish(written);
        return kShortOfData;
    }
    return kUnknownStream;
}

namespace {

// The parse chose the audio stream's kind or number: a running host hears
// of it before the packet goes on (kCallOut), one still to open when it opens.
ResultCode announce_audio_stream(bool kind, bool number) {
    State& s = *g_sieve;
    if (!kind && !number) return kOk;
    if (!sink_runs(s.audio_sink)) {
        s.kept_waiting |= kept::AudioSelect;
        return kOk;
    }
    s.call_out.audio_kind = kind;
    s.call_out.audio_number = number;
    s.call_out.kind = s.audio_kind;
    s.call_out.number = s.audio_number;
    return kCallOut;
}

// Routes one whole PES packet of `length` bytes after its length field,
// starting at the parse position. Consumes it, or leaves a delivery in
// progress. A packet that needs a sink call or room first is left in the
// ring (kCallOut, kSinkFull) and routed again from the start.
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
    bool kind_chosen = false, number_chosen = false;
    auto choose_audio = [&](std::int32_t kind, std::int32_t number) {
        if (s.audio_kind < 0) {
            s.audio_kind = kind;
            kind_chosen = true;
        }
        if (s.audio_number < 0) {
            s.audio_number = number;
            number_chosen = true;
        }
    };
    if (id == 0xBD) {
        if (payload < 1) return skip();
        std::int32_t sub = input_byte(6 + h.header);
        if (sub >= 0x20 && sub <= 0x3F) {
            if (s.subpic_sink == kSinkFailed || s.subpic_suppressed) return skip();
            if ((sub & 0x1F) != s.subpic_stream && (sub & 0x1F) != s.caption_stream) return skip();
            sink = SinkKind::Subpicture;
        } else if (sub >= 0x80 && sub <= 0x87) {
            if (s.audio_sink == kSinkFailed || speed != kNormalSpeed || payload < 4) return skip();
            choose_audio(0, sub & 0x1F);
        } else if (sub >= 0xA0 && sub <= 0xAF) {
            if (s.audio_sink == kSinkFailed || speed != kNormalSpeed || payload < 7) return skip();
            choose_audio(2, sub & 0x1F);
        } else {
            return skip();
        }
    } else if (sink == SinkKind::Audio) {
        choose_audio(1, 0);
    }
    if (ResultCode r = announce_audio_stream(kind_chosen, number_chosen); r != kOk) return r;

    // The sink opens on its first packet; a failure drops the packet.
    if (sink == SinkKind::Video && !sink_runs(s.video_sink)) return need_sink(SinkKind::Video);
    if (sink == SinkKind::Subpicture && !sink_runs(s.subpic_sink)) {
        // Without a running video sink the packet waits for it: skipped, not failed.
        if (!sink_runs(s.video_sink)) return skip();
        return need_sink(SinkKind::Subpicture);
    }
    if (sink == SinkKind::Audio && !sink_runs(s.audio_sink)) return need_sink(SinkKind::Audio);

    if (h.has_pts) {
        if (ResultCode r = ask_start_time(h.pts); r != kOk) return r;
    }
    if (sink == SinkKind::Video && h.has_pts) {
        if (ResultCode r = need_pts_room(); r != kOk) return r;
    }
    Delivery d;
    d.sink = sink;
    if (sink == SinkKind::Video) {
        if (h.has_pts) append_pts(h.pts, video_position());
        consume(6 + h.header);
        d.left = payload;
    } else {
        if (sink == SinkKind::Audio) note_audio_data();
        d.left = total;  // the audio host and the subpicture decoder parse the packet themselves
    }
    s.current = d;
    return continue_delivery();
}

// Bytes of a CD sector's error detection code: between the last user data
// byte of one raw sector and the next sector's sync.
constexpr std::uint32_t kSectorEdc = 4;

bool sector_sync_at(std::uint32_t i) {
    for (std::uint32_t k = 0; k < kSectorSync.size(); ++k)
        if (input_byte(i + k) != kSectorSync[k]) return false;
    return true;
}

// Whether a packet of `total` bytes from the parse position ends where
// something starts: a start code after zero stuffing or, in raw CD sectors,
// the sector's end (its error code, then the next sector's sync). Judged
// only when the bytes after it are in the ring; a packet whose end the ring
// does not reach yet is taken on trust.
bool packet_end_plausible(std::uint32_t total, std::uint32_t avail) {
    std::uint32_t at = total;
    while (at < avail && input_byte(at) == 0) ++at;
    if (at >= avail) return true;
    if (input_byte(at) == 1 && at >= total + 2) return true;
    if (!g_sieve->riff) return false;
    if (at + kSectorEdc + kSectorSync.size() > avail) return true;
    // The sync's first byte is zero: after an error code of zeros the skip
    // above has passed it.
    for (std::uint32_t i = at > total ? at - 1 : at; i <= at + kSectorEdc; ++i)
        if (sector_sync_at(i)) return true;
    return false;
}

// The end of a pass that drained the ring at end of input.
ResultCode finish_drained() {
    State& s = *g_sieve;
    std::int32_t state = s.play_state.load();
    if (state == kStopped) return kOk;
    if (state == kOpened) return kEndOfData;
    if (!s.ended) claim_end_of_stream();
    return kEndOfData;
}

ResultCode demux_program() {
    State& s = *g_sieve;
    if (ResultCode r = continue_delivery(); r != kOk) return r;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (s.ended) return kEndOfData;
        // Read before the write index: the producer sets it after its last
        // bytes, so a ring found short after it is short for good.
        const bool input_ended = end_of_input();
        if (s.transport) {
            ResultCode r = demux_transport_packet();
            if (r == kShortOfData && input_ended) return finish_drained();
            if (r != kOk) return r;
            if (all_sinks_failed()) break;
            continue;
        }
        // Too few bytes for the unit at the parse position: more come, or
        // at the end of the input the rest starts nothing whole.
        auto short_of_data = [&] {
            if (!input_ended) return kShortOfData;
            consume(input_available());
            return finish_drained();
        };
        if (input_available() < 4 || !find_start_code() || input_available() < 4) return short_of_data();
        std::uint8_t code = input_byte(3);
        std::uint32_t avail = input_available();
        if (code == 0xB9) {
            consume(4);
            if (s.riff) zero_input_indices();
            if (s.play_state == kRunning && !s.ended) claim_end_of_stream();
            return kEndOfData;
        }
        if (code == 0xBA) {
            if (avail < 5) return short_of_data();
            bool mpeg1 = (input_byte(4) & 0xC0) != 0x40;
            if (mpeg1) {
                if (avail < 12) return short_of_data();
                consume(12);
            } else {
                if (avail < 14) return short_of_data();
                std::uint32_t stuffing = input_byte(13) & 7;
                if (avail < 14 + stuffing) return short_of_data();
                consume(14 + stuffing);
            }
            continue;
        }
        if (code < 0xBB) {
            consume(4);  // a start code of the video layer outside any packet
            continue;
        }
        if (avail < 6) return short_of_data();
        std::uint32_t length = static_cast<std::uint32_t>(input_byte(4)) << 8 | input_byte(5);
        if (avail < 6 + length) {
            if (!input_ended) return kShortOfData;
            consume(avail);  // a packet cut short by the end of the input
            continue;
        }
        if (!packet_end_plausible(6 + length, avail)) {
            // A length that points into the middle of something: the packet
            // is dropped and the parse picks up at the next start code.
            consume(6);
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
    if (!sink_runs(sink)) {
        if (!video && s.audio_kind < 0) s.audio_kind = input_byte(0) == 0xFF ? 1 : 0;
        return need_sink(video ? SinkKind::Video : SinkKind::Audio, !video);
    }
    if (!s.es_started) {
        if (video) {
            if (ResultCode r = need_pts_room(); r != kOk) return r;
            append_pts(static_cast<std::int64_t>(s.base_seconds.load()) * 90000, 0);
        } else {
            note_audio_data();
        }
        s.es_started = true;
    }
    if (ResultCode r = continue_delivery(); r != kOk) return r;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (s.ended) return kEndOfData;
        const bool input_ended = end_of_input();
        std::uint32_t avail = input_available();
        if (avail == 0) {
            if (input_ended) return finish_drained();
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

namespace {

ResultCode demux_pass() {
    State& s = *g_sieve;
    std::int32_t state = s.play_state.load();
    const bool input_ended = end_of_input();
    bool drained = input_ended && input_available() < 4 && s.current.left == 0;
    if (drained || s.ended || state == kStopped) {
        if (state == kStopped) return kOk;
        if (!s.ended && state == kRunning) claim_end_of_stream();
        return kEndOfData;
    }
    if (s.kind == kKindNone) {
        if (!s.detect_pending) return kUnknownStream;  // no stream started
        ResultCode r = detect_stream_kind(input_ended);
        if (r == kShortOfData) return r;
        s.detect_pending = false;
        if (r != kOk) {
            // SP_Start took the stream on trust: its refusal comes now.
            s.video_error = kUnknownStream;
            post(platform::kMessageEngineError);
            return kUnknownStream;
        }
    }
    switch (s.kind) {
    case kKindProgram: return demux_program();
    case kKindVideoEs: return demux_elementary(true);
    case kKindAudioEs: return demux_elementary(false);
    default: return kUnknownStream;
    }
}

}  // namespace

ResultCode demux_once() {
    ResultCode r = demux_pass();
    publish_consumed();
    signal_written();
    return r;
}

}  // namespace sieve
