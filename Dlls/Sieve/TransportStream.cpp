// The transport-stream path: one 188-byte packet per unit, the program
// association and program map tables, continuity checks and PES reassembly
// for one video and one audio stream.
#include <algorithm>
#include <array>

#include "SieveState.h"

namespace sieve {

// Takes transport packets from the input ring one at a time and turns them into deliveries for the
// video and audio sinks. demux_transport_packet checks the header and sends table packets to
// parse_pat and parse_pmt, which learn first the table PIDs and then the stream PIDs; stream
// packets go to stream_packet, which follows the open PES across packets. Data therefore flows
// only after both tables were read. Bytes are consumed late: when a sink is full or must be opened
// first, the packet stays in place and is parsed again.
ResultCode write_prefix(SinkKind sink, const std::uint8_t* bytes, std::uint32_t count);

namespace {

constexpr std::uint32_t kPacket = 188;

// Skipping a packet counts as progress, not as an error, so kOk lets the caller go on with the
// next one.
ResultCode drop_packet() {
    consume(kPacket);
    return kOk;
}

// Moves the parse position to the next sync byte that is followed by another
// one a packet later (when that much is written).
ResultCode resynchronise() {
    std::uint32_t avail = input_available();
    // Starts at 1 because the caller has already found byte 0 wrong. With 400 bytes available, a
    // sync byte at 100 must be confirmed at 288, while one at 250 is accepted alone because 438 is
    // not written yet.
    for (std::uint32_t i = 1; i < avail; ++i) {
        if (input_byte(i) != 0x47) continue;
        if (i + kPacket < avail && input_byte(i + kPacket) != 0x47) continue;
        consume(i);
        return kOk;
    }
    consume(avail);
    return kShortOfData;
}

// Reads a section header at `p` (after the pointer field): table id and the
// end of the section without its CRC. False when it does not fit the packet.
bool section_bounds(std::uint32_t p, std::uint32_t& end) {
    if (p + 3 > kPacket) return false;
    std::uint32_t length = (input_byte(p + 1) & 0x0F) << 8 | input_byte(p + 2);
    // The length includes the CRC, so end lies behind it and the table loops stop at end - 4. With
    // p = 5 and length 13, end is 21 and the entries stop at 17.
    end = p + 3 + length;
    // Five header bytes and four CRC bytes are the least a table can have. A section that runs on
    // into another packet is refused, as sections are not put together here.
    return end <= kPacket && length >= 4 + 5;
}

ResultCode parse_pat(std::uint32_t p) {
    std::uint32_t end = 0;
    if (!section_bounds(p, end)) return drop_packet();
    if (input_byte(p) != 0x00) return kUnknownStream;
    auto& pids = g_sieve->ts.pmt_pids;
    // Entries of four bytes start after the eight header bytes: with p = 5 and end = 21 there is
    // exactly one, at 13.
    for (std::uint32_t q = p + 8; q + 4 <= end - 4; q += 4) {
        std::uint32_t program = input_byte(q) << 8 | input_byte(q + 1);
        std::int32_t pid = (input_byte(q + 2) & 0x1F) << 8 | input_byte(q + 3);
        if (program == 0) continue;  // the network information PID
        // PIDs are added and not removed here, so a repeated table changes nothing; the list stops
        // growing at 64.
        if (std::find(pids.begin(), pids.end(), pid) == pids.end() && pids.size() < 64) pids.push_back(pid);
    }
    return drop_packet();
}

bool ac3_descriptor(std::uint32_t q, std::uint32_t end) {
    while (q + 2 <= end) {
        std::uint8_t tag = input_byte(q);
        std::uint32_t len = input_byte(q + 1);
        if (q + 2 + len > end) return false;
        // The two DVB descriptor tags for AC-3 and enhanced AC-3. The registration descriptor
        // below counts only when it spells AC-3.
        if (tag == 0x6A || tag == 0x7A) return true;
        if (tag == 0x05 && len >= 4 && input_byte(q + 2) == 'A' && input_byte(q + 3) == 'C' && input_byte(q + 4) == '-' &&
            input_byte(q + 5) == '3')
            return true;
        q += 2 + len;
    }
    return false;
}

void take_stream(TsStream& stream, std::int32_t pid) {
    // The tables repeat all through a stream. An unchanged PID must keep its open PES and counter,
    // while a new one starts afresh.
    if (stream.pid == pid) return;
    stream = TsStream{};
    stream.pid = pid;
}

ResultCode parse_pmt(std::uint32_t p) {
    std::uint32_t end = 0;
    if (!section_bounds(p, end)) return drop_packet();
    if (input_byte(p) != 0x02) return kUnknownStream;
    if (p + 12 > end - 4) return drop_packet();
    std::uint32_t info = (input_byte(p + 10) & 0x0F) << 8 | input_byte(p + 11);
    // An oversized program info length puts q past the end, and the loop then does not run.
    std::uint32_t q = p + 12 + info;
    State& s = *g_sieve;
    while (q + 5 <= end - 4) {
        std::uint8_t type = input_byte(q);
        std::int32_t pid = (input_byte(q + 1) & 0x1F) << 8 | input_byte(q + 2);
        std::uint32_t es_info = (input_byte(q + 3) & 0x0F) << 8 | input_byte(q + 4);
        if (q + 5 + es_info > end - 4) break;
        // Types 1 and 2 are MPEG video, 3 and 4 MPEG audio, and 0x81 AC-3. Type 6 is private data,
        // so it needs a descriptor to prove that it is AC-3.
        if (type == 1 || type == 2) take_stream(s.ts.video, pid);
        else if (type == 3 || type == 4 || type == 0x81 || (type == 6 && ac3_descriptor(q + 5, q + 5 + es_info)))
            take_stream(s.ts.audio, pid);
        q += 5 + es_info;
    }
    return drop_packet();
}

// A packet of the video or audio stream with its payload at `p`.
ResultCode stream_packet(TsStream& stream, bool video, bool unit_start, std::uint32_t p) {
    State& s = *g_sieve;
    const std::uint32_t payload = kPacket - p;
    std::atomic<std::int32_t>& sink_state = video ? s.video_sink : s.audio_sink;
    if (!unit_start) {
        if (!stream.pes_open || sink_state != kSinkRunning) return drop_packet();
        // With 50 bytes left in the PES and a payload of 184, 50 are delivered and the other 134
        // are stuffing to pass over. An unbounded PES takes the whole payload.
        std::uint32_t n = stream.unbounded ? payload : std::min(stream.pes_left, payload);
        if (!stream.unbounded) {
            stream.pes_left -= n;
            if (stream.pes_left == 0) stream.pes_open = false;
        }
        consume(p);
        s.current = Delivery{video ? SinkKind::Video : SinkKind::Audio, n, payload - n, 0};
        return continue_delivery();
    }
    // A new unit closes the one before, even if bytes of it are still owed; for an unbounded PES
    // this is its regular end.
    stream.pes_open = false;
    stream.unbounded = false;
    if (payload < 9 || input_byte(p) != 0 || input_byte(p + 1) != 0 || input_byte(p + 2) != 1) return drop_packet();
    std::int32_t id = input_byte(p + 3);
    std::uint32_t length = input_byte(p + 4) << 8 | input_byte(p + 5);
    if (video ? (id & 0xF0) != 0xE0 : !((id >= 0xC0 && id <= 0xDF) || id == 0xBD)) return drop_packet();
    if (sink_state == kSinkFailed) return drop_packet();
    // Audio goes out as whole PES packets with a length field, so one without a length cannot be
    // passed on. Audio is also left out at speeds other than normal.
    if (!video && (s.speed != kNormalSpeed || length == 0)) return drop_packet();
    std::uint32_t in_packet = payload - 6;
    // PES length does not count the six bytes up to and including itself. The smaller of it and
    // the bytes in this packet bounds the header.
    PesHeader h = parse_pes_header(p, length ? std::min(length, in_packet) : in_packet);
    if (!h.valid) return drop_packet();
    if (!sink_runs(sink_state)) {
        if (!video) {
            bool ac3 = id == 0xBD;
            // Negative means not chosen yet; a choice made earlier stays. Stream 0xC3, for
            // example, gives kind 1 and number 3.
            if (s.audio_kind < 0) s.audio_kind = ac3 ? 0 : 1;
            if (s.audio_number < 0) s.audio_number = ac3 ? 0 : id & 0x1F;
        }
        return need_sink(video ? SinkKind::Video : SinkKind::Audio);
    }
    // Calls and room first: the packet is parsed again after either.
    if (h.has_pts) {
        if (ResultCode r = ask_start_time(h.pts); r != kOk) return r;
    }
    if (video && h.has_pts) {
        if (ResultCode r = need_pts_room(); r != kOk) return r;
    }
    if (!video) {
        // The audio host reads DVD-style packets: whole PES packets, with a
        // sub-stream header in front of AC-3 in private stream 1.
        std::array<std::uint8_t, 6 + 258 + 4> prefix{};
        std::uint32_t n = 6 + h.header;
        for (std::uint32_t i = 0; i < n; ++i) prefix[i] = input_byte(p + i);
        std::uint32_t packet_length = length;
        if (id == 0xBD) {
            const std::uint8_t sub[4] = {0x80, 0x01, 0x00, 0x01};
            std::copy(sub, sub + 4, prefix.begin() + n);
            n += 4;
            // The added sub-stream header counts in the length: 1000 becomes 1004, written as 0x03
            // and 0xEC. The cap keeps the value within its two bytes.
            packet_length = std::min<std::uint32_t>(length + 4, 0xFFFF);
        }
        prefix[4] = static_cast<std::uint8_t>(packet_length >> 8);
        prefix[5] = static_cast<std::uint8_t>(packet_length);
        ResultCode r = write_prefix(SinkKind::Audio, prefix.data(), n);
        if (r != kOk) return r == kEndOfData ? kOk : r;
        note_audio_data();
    }
    s.stream_id = id;
    // The time stamp is tied to the video position before this payload is delivered, so it marks
    // the payload's first byte.
    if (video && h.has_pts) append_pts(h.pts, video_position());
    std::uint32_t data = in_packet - h.header;
    std::uint32_t n = data;
    if (length == 0) {
        stream.unbounded = true;
        stream.pes_open = true;
    } else {
        // From p = 4 with length 1000 and an 8-byte header, 170 bytes are here and 822 remain for
        // later packets. With length 100, 92 are delivered, 78 passed over, and the PES closes at
        // once.
        std::uint32_t pes_payload = length - h.header;
        n = std::min(pes_payload, data);
        stream.pes_left = pes_payload - n;
        stream.pes_open = stream.pes_left > 0;
    }
    consume(p + 6 + h.header);
    s.current = Delivery{video ? SinkKind::Video : SinkKind::Audio, n, data - n, 0};
    return continue_delivery();
}

}  // namespace

ResultCode demux_transport_packet() {
    State& s = *g_sieve;
    if (input_available() < kPacket) return kShortOfData;
    if (input_byte(0) != 0x47) return resynchronise();
    std::uint8_t b1 = input_byte(1);
    std::int32_t pid = (b1 & 0x1F) << 8 | input_byte(2);
    bool unit_start = (b1 & 0x40) != 0;
    std::uint8_t b3 = input_byte(3);
    std::uint32_t control = (b3 >> 4) & 3;
    std::int32_t counter = b3 & 0x0F;
    if (b1 & 0x80) return drop_packet();  // the transport error indicator
    std::uint32_t p = 4;
    if (control & 2) {
        std::uint32_t length = input_byte(4);
        // A field of 183 bytes fills the packet. If a payload follows, 182 is the most, which
        // leaves one byte at offset 187.
        if (length > (control == 3 ? 182u : 183u)) return drop_packet();
        p += 1 + length;
    }
    if (!(control & 1) || pid == 0x1FFF || pid == 1 || p >= kPacket) return drop_packet();

    auto& pmts = s.ts.pmt_pids;
    bool is_pmt = std::find(pmts.begin(), pmts.end(), pid) != pmts.end();
    if (pid == 0 || is_pmt) {
        // Only a packet that starts a section has a pointer field, so continuations are dropped.
        if (!unit_start) return drop_packet();
        p += 1 + input_byte(p);  // the pointer field
        if (p >= kPacket) return drop_packet();
        return pid == 0 ? parse_pat(p) : parse_pmt(p);
    }
    bool video = pid == s.ts.video.pid;
    if (!video && pid != s.ts.audio.pid) return drop_packet();
    TsStream& stream = video ? s.ts.video : s.ts.audio;
    if (stream.last_counter >= 0) {
        if (counter == stream.last_counter) return drop_packet();  // a repeated packet
        // The counter has four bits, so 15 is followed by 0. A negative last_counter means no
        // packet was seen yet, and any value is accepted.
        if (counter != ((stream.last_counter + 1) & 0x0F)) {
            stream.pes_open = false;  // a lost packet: the open PES cannot be completed
            stream.unbounded = false;
            stream.pes_left = 0;
        }
    }
    // Kept for undoing the update: a packet left in place comes back with the same counter, and
    // without the undo it would be dropped as a repeat. Once bytes are consumed or a delivery is
    // pending, the new counter stays.
    const std::int32_t previous = stream.last_counter;
    const std::uint32_t at = s.pos;
    stream.last_counter = counter;
    ResultCode r = stream_packet(stream, video, unit_start, p);
    if ((r == kSinkFull || r == kCallOut) && s.pos == at && s.current.sink == SinkKind::None)
        stream.last_counter = previous;  // not taken: the packet comes again at the next call
    return r;
}

}  // namespace sieve
