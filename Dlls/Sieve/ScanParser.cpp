// The scan parser: at speeds above 1000 it runs in the producer's thread,
// keeps only video packets and cuts one whole coded frame (the first I
// picture after a reset, with its second field) into the video ring. A
// packet commits its changes only once it has room and needs no sink call;
// else it is parsed again from its start code.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ByteRing.h"
#include "SieveState.h"

namespace sieve {

namespace {

constexpr std::uint32_t kScanRoomFloor = 699050;  // two thirds of the video ring
constexpr std::int32_t kBackwardScan = 52000;

// Moves the parse position without publishing it: a short unit is parsed
// again from its start code.
void advance(std::uint32_t n) { g_sieve->pos = (g_sieve->pos + n) & kInputMask; }

bool present(std::uint32_t n) {
    if (input_available() >= n) return true;
    g_sieve->pos = g_sieve->scan.unit_start;
    return false;
}

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}
    bool skip(std::size_t n) {
        m_at += n;
        return m_at <= m_bits;
    }
    std::int32_t read(std::uint32_t n) {
        if (m_at + n > m_bits) {
            m_at = m_bits + 1;
            return -1;
        }
        std::int32_t v = 0;
        for (std::uint32_t i = 0; i < n; ++i, ++m_at) v = v << 1 | ((m_data[m_at >> 3] >> (7 - (m_at & 7))) & 1);
        return v;
    }
    // Byte-aligns and moves to the next start code; false when none follows.
    bool next_start_code() {
        std::size_t byte = (m_at + 7) / 8;
        std::size_t size = m_bits / 8;
        for (; byte + 4 <= size; ++byte) {
            if (m_data[byte] == 0 && m_data[byte + 1] == 0 && m_data[byte + 2] == 1) {
                m_at = byte * 8;
                return true;
            }
        }
        return false;
    }
    std::uint8_t byte_at(std::size_t offset) const { return m_data[m_at / 8 + offset]; }

private:
    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_at = 0;
};

// The picture_structure of an I picture (1 top field, 2 bottom field, 3 frame
// or unknown) from the bytes at its start code.
std::int32_t picture_structure(const std::uint8_t* data, std::size_t size) {
    BitReader bits(data, size);
    bits.skip(42);
    std::int32_t type = bits.read(3);
    bits.skip(16);
    if (type == 2) bits.skip(4);
    if (type == 3) bits.skip(8);
    for (;;) {
        std::int32_t extra = bits.read(1);
        if (extra < 0) return 3;
        if (extra == 0) break;
        if (!bits.skip(8)) return 3;
    }
    while (bits.next_start_code() && bits.byte_at(3) == 0xB5) {
        bits.skip(32);
        std::int32_t id = bits.read(4);
        if (id < 0) return 3;
        if (id == 8) {
            bits.skip(18);
            std::int32_t structure = bits.read(2);
            return structure == 1 || structure == 2 ? structure : 3;
        }
    }
    return 3;
}

// The time of the I picture that begins: its queue entry is made when the
// packet commits; the first time of a stream and the mirror time of a
// backward scan go to the decoder first (call-outs).
struct PictureTime {
    bool queued = false;
    std::int64_t time = 0;
    std::uint64_t position = 0;
};

void queue_time(PictureTime& entry) {
    State& s = *g_sieve;
    ScanState& sc = s.scan;
    const std::int64_t t = s.pts;
    if (!s.start_reported) {
        s.start_reported = true;
        s.call_out.start_time = true;
        s.call_out.start_ms = static_cast<std::int32_t>(t / orvex::kTicksPerMs);
    }
    std::int64_t time = t;
    if (s.speed >= kBackwardScan) {
        if (sc.mirror_base == 0) {
            sc.mirror_base = t;
            s.call_out.mirror = true;
            s.call_out.mirror_pts = t;
        }
        if (sc.mirror_base > 0) time = 2 * sc.mirror_base - t;
        sc.progress.same_time = sc.progress.previous_mirrored > 0 && sc.progress.previous_mirrored == time;
        sc.progress.previous_mirrored = time;
    }
    entry = {true, time, video_position()};
}

// Copies k work-buffer bytes into the video ring (room checked at commit).
void deliver_scan(const std::uint8_t* data, std::uint32_t k) {
    State& s = *g_sieve;
    if (k == 0) return;
    VmInterface& vm = *s.vm;
    std::uint32_t write = vm.VideoWriteIndex.load(std::memory_order_relaxed);
    orvex::ring::write_wrapped(s.video_ring.get(), VmInterface::kVideoRingSize, write, data, k);
    s.video_bytes += k;
    vm.VideoWriteIndex.store(orvex::ring::advance(write, k, VmInterface::kVideoRingSize), std::memory_order_release);
    platform::signal(&vm.VideoWriteIndex);
}

// Room for k bytes once two thirds of the ring are free, and for the time
// entry; else kSinkFull with what the pass waits for.
ResultCode commit_room(std::uint32_t k, bool with_time) {
    State& s = *g_sieve;
    const VmInterface& vm = *s.vm;
    std::uint32_t room = orvex::ring::free_room(vm.VideoReadIndex.load(std::memory_order_acquire),
                                                vm.VideoWriteIndex.load(std::memory_order_relaxed),
                                                VmInterface::kVideoRingSize);
    if (room > k && room >= kScanRoomFloor) {
        if (with_time && pts_queue_full(vm)) {
            s.wait_for = WaitFor::PtsRoom;
            return kSinkFull;
        }
        return kOk;
    }
    s.wait_for = WaitFor::VideoRoom;
    s.wait_room = std::max(k, kScanRoomFloor - 1);
    return kSinkFull;
}

void keep_carry(const std::vector<std::uint8_t>& work, std::uint32_t from) {
    ScanProgress& p = g_sieve->scan.progress;
    std::uint32_t size = static_cast<std::uint32_t>(work.size());
    from = std::max(from, size > 5 ? size - 5 : 0u);
    p.carry_count = size - from;
    std::copy(work.begin() + from, work.end(), p.carry.begin());
}

// One PES packet at the parse position, `length` bytes after its length
// field. kScanContinues, kScanPicture, kScanPacketSkipped, 0, or kCallOut
// and kSinkFull with the packet left to be parsed again.
ResultCode scan_video_packet(std::int32_t id, std::uint32_t length) {
    State& s = *g_sieve;
    ScanState& sc = s.scan;
    auto skip_packet = [&]() {
        advance(6 + length);
        publish_read_index();
        return kScanPacketSkipped;
    };
    if ((id & 0xF0) != 0xE0 || s.video_sink == kSinkFailed) return skip_packet();
    publish_read_index();
    PesHeader h = parse_pes_header(0, length);
    if (!h.valid) return skip_packet();
    if (h.has_pts) {
        s.pts = h.pts;
        sc.progress.pending_time = true;
    }
    if (!sink_runs(s.video_sink)) return need_sink(SinkKind::Video);
    const std::uint32_t payload = length - h.header;

    std::vector<std::uint8_t> work;
    try {
        work.resize(sc.progress.carry_count + payload);
    } catch (const std::bad_alloc&) {
        advance(6 + h.header);
        return kOk;
    }
    std::copy(sc.progress.carry.begin(), sc.progress.carry.begin() + sc.progress.carry_count, work.begin());
    orvex::ring::read_wrapped(s.input.get(), kInputSize, (s.pos + 6 + h.header) & kInputMask, work.data() + sc.progress.carry_count,
                              payload);

    // What this packet may change, for a packet parsed again.
    const ScanProgress saved = sc.progress;
    const std::int32_t saved_state = sc.picture_state;
    auto again = [&](ResultCode code) {
        sc.progress = saved;
        sc.picture_state = saved_state;
        return code;
    };

    ScanProgress& p = sc.progress;
    PictureTime entry;
    const std::uint32_t size = static_cast<std::uint32_t>(work.size());
    std::uint32_t i = 0, e = 0;
    std::uint32_t start = 0, end = 0, sequence = 0;
    bool begun_here = false, sequence_here = false;
    while (size - i >= 6) {
        e = i;
        if (work[i] != 0 || work[i + 1] != 0 || work[i + 2] != 1) {
            ++i;
            continue;
        }
        std::uint8_t code = work[i + 3];
        if (code == 0xB3) {
            p.sequence_pending = true;
            sequence = i;
            sequence_here = true;
            i += 6;
            continue;
        }
        if (code != 0x00) {
            i += 6;
            continue;
        }
        std::int32_t type = (work[i + 5] >> 3) & 7;
        std::int32_t state = type == 1 ? picture_structure(work.data() + i, size - i) : (sc.picture_state == 1 ? 2 : 3);
        sc.picture_state = state;
        if (type == 1 && !p.begun) {
            p.begun = true;
            begun_here = true;
            start = i;
            if (p.pending_time) queue_time(entry);
            p.pending_time = false;
            i += 6;
            continue;
        }
        if (p.begun) {
            p.ended = true;
            end = i;
        }
        if (state == 2) {
            p.pending_time = false;
            i += 6;
            continue;
        }
        break;
    }
    if (size - i < 6) e = i;
    if (s.call_out.any()) return again(kCallOut);  // the decoder hears the times before the picture comes

    auto consume_packet = [&]() {
        advance(6 + length);
        {
            std::scoped_lock guard(s.lock);
            s.record->ReadIndex.store(s.record->WriteIndex.load());
        }
        platform::signal(&s.record->ReadIndex);
    };
    // Commits the bytes [from, from + k) of the packet, with the picture's time.
    auto commit = [&](std::uint32_t from, std::uint32_t k) {
        if (s.play_state == kStopped) return again(kScanPacketSkipped);
        if (ResultCode r = commit_room(k, entry.queued); r != kOk) return again(r);
        if (entry.queued) append_pts(entry.time, entry.position);
        deliver_scan(work.data() + from, k);
        return kOk;
    };
    if ((p.begun && !p.ended) || sc.picture_state == 2) {
        std::uint32_t from = begun_here ? start : 0;
        if (p.sequence_pending) {
            std::uint32_t at = sequence_here ? sequence : 0;
            if (at <= from) from = at;
        }
        if (ResultCode r = commit(from, e - from); r != kOk) return r;
        p.sequence_pending = false;
        keep_carry(work, e);
        consume_packet();
        return kScanContinues;
    }
    if (p.ended) {
        if (ResultCode r = commit(0, end); r != kOk) return r;
        p.begun = p.ended = false;
        p.carry_count = 0;
        consume_packet();
        s.pos = 0;
        if (end_of_input()) claim_end_of_stream();
        return kScanPicture;
    }
    // No I picture has begun: only a sequence header is worth keeping.
    if (!p.sequence_pending) {
        consume_packet();
        keep_carry(work, e);
        return kOk;
    }
    std::uint32_t from = sequence_here ? sequence : 0;
    if (ResultCode r = commit(from, e > from ? e - from : 0); r != kOk) return r;
    keep_carry(work, e);
    consume_packet();
    return kScanContinues;
}

}  // namespace

void reset_scan_fields() {
    ScanState& sc = g_sieve->scan;
    sc.progress = ScanProgress{};
    sc.unit_start = 0;
}

ResultCode scan_pass() {
    State& s = *g_sieve;
    // Read before the write index: a ring found short after it is short for good.
    const bool input_ended = end_of_input();
    auto at_end = [&]() { return (input_ended && input_available() < 4) || s.ended; };
    if (at_end()) {
        if (s.play_state == kStopped) return kOk;
        if (!s.ended) claim_end_of_stream();
        return kEndOfData;
    }
    if (s.play_state == kStopped) return kOk;
    if (s.kind == kKindNone && s.detect_pending) {
        ResultCode r = detect_stream_kind(input_ended);
        if (r == kShortOfData) return r;
        s.detect_pending = false;
    }
    if (s.kind != kKindProgram) return kUnknownStream;
    if (s.transport) return kShortOfData;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (at_end()) {
            if (!s.ended) claim_end_of_stream();
            return kEndOfData;
        }
        if (input_available() < 4 || !find_start_code() || input_available() < 4) return kShortOfData;
        s.scan.unit_start = s.pos;
        std::uint8_t code = input_byte(3);
        if (code == 0xB9) {
            advance(4);
            publish_read_index();
            claim_end_of_stream();
            return kEndOfData;
        }
        if (code == 0xBA) {
            if (!present(5)) return kShortOfData;
            if ((input_byte(4) & 0xC0) == 0) {
                if (!present(12)) return kShortOfData;
                advance(12);
            } else {
                if (!present(14)) return kShortOfData;
                std::uint32_t stuffing = input_byte(13) & 7;
                if (!present(14 + stuffing)) return kShortOfData;
                advance(14 + stuffing);
            }
            publish_read_index();
            continue;
        }
        if (code == 0xBB) {
            if (!present(6)) return kShortOfData;
            std::uint32_t length = static_cast<std::uint32_t>(input_byte(4)) << 8 | input_byte(5);
            if (!present(6 + length)) return kShortOfData;
            advance(6 + length);
            publish_read_index();
            continue;
        }
        if (code < 0xBC) {
            advance(4);
            publish_read_index();
            continue;
        }
        if (!present(6)) return kShortOfData;
        std::uint32_t length = static_cast<std::uint32_t>(input_byte(4)) << 8 | input_byte(5);
        if (!present(6 + length)) return input_ended ? kEndOfData : kShortOfData;
        ResultCode r = scan_video_packet(code, length);
        if (r == kCallOut || r == kSinkFull) {
            s.pos = s.scan.unit_start;  // the packet is parsed again
            return r;
        }
        if (r == kScanContinues) return r;
        if (r == kScanPicture) return s.scan.progress.same_time ? kScanPictureSameTime : kScanPicture;
    }
}

}  // namespace sieve
