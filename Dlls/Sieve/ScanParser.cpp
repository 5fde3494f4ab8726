// The scan parser: at speeds above 1000 it runs in the producer's thread,
// keeps only video packets and cuts one whole coded frame (the first I
// picture after a reset, with its second field) into the video ring.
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

std::uint32_t g_unit_start = 0;  // parse position of the current unit's start code

// Moves the parse position without publishing it: a short unit is parsed
// again from its start code.
void advance(std::uint32_t n) { g_sieve->pos = (g_sieve->pos + n) & kInputMask; }

bool present(std::uint32_t n) {
    if (input_available() >= n) return true;
    g_sieve->pos = g_unit_start;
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

void queue_time() {
    State& s = *g_sieve;
    std::int64_t t = s.pts;
    bool video = s.video_sink.load(std::memory_order_acquire) == kSinkRunning;
    if (!s.start_reported) {
        s.start_reported = true;
        if (video) s.vm->SetStartTime(static_cast<std::int32_t>(t / orvex::kTicksPerMs));
    }
    std::int64_t time = t;
    if (s.speed >= kBackwardScan) {
        ScanState& sc = s.scan;
        if (sc.mirror_base == 0) {
            sc.mirror_base = t;
            std::int32_t halves[2] = {static_cast<std::int32_t>(t & 0xFFFFFFFF), static_cast<std::int32_t>(t >> 32)};
            if (video) s.vm->SetProperty(3, halves);
        }
        if (sc.mirror_base > 0) time = 2 * sc.mirror_base - t;
        sc.same_time = sc.previous_mirrored > 0 && sc.previous_mirrored == time;
        sc.previous_mirrored = time;
    }
    append_pts(time, video_position());
}

// Copies k work-buffer bytes into the video ring once two thirds of it are
// free. False when stopped.
bool deliver_scan(const std::uint8_t* data, std::uint32_t k) {
    State& s = *g_sieve;
    if (k == 0) return true;
    VmInterface& vm = *s.vm;
    for (;;) {
        if (s.play_state == kStopped) return false;
        std::uint32_t room = orvex::ring::free_room(vm.VideoReadIndex.load(std::memory_order_acquire),
                                                    vm.VideoWriteIndex.load(std::memory_order_relaxed),
                                                    VmInterface::kVideoRingSize);
        if (room > k && room >= kScanRoomFloor) break;
        platform::sleep_ms(20);
    }
    std::uint32_t write = vm.VideoWriteIndex.load(std::memory_order_relaxed);
    orvex::ring::write_wrapped(s.video_ring.get(), VmInterface::kVideoRingSize, write, data, k);
    s.video_bytes += k;
    vm.VideoWriteIndex.store(orvex::ring::advance(write, k, VmInterface::kVideoRingSize), std::memory_order_release);
    return true;
}

void keep_carry(const std::vector<std::uint8_t>& work, std::uint32_t from) {
    ScanState& sc = g_sieve->scan;
    std::uint32_t size = static_cast<std::uint32_t>(work.size());
    from = std::max(from, size > 5 ? size - 5 : 0u);
    sc.carry_count = size - from;
    std::copy(work.begin() + from, work.end(), sc.carry.begin());
}

// One PES packet at the parse position, `length` bytes after its length
// field. kScanContinues, kScanPicture, kScanPacketSkipped or 0.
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
        sc.pending_time = true;
    }
    if (s.video_sink == kSinkNone && open_video_sink() != kOk) return skip_packet();
    const std::uint32_t payload = length - h.header;

    std::vector<std::uint8_t> work;
    try {
        work.resize(sc.carry_count + payload);
    } catch (const std::bad_alloc&) {
        advance(6 + h.header);
        return kOk;
    }
    std::copy(sc.carry.begin(), sc.carry.begin() + sc.carry_count, work.begin());
    orvex::ring::read_wrapped(s.input.get(), kInputSize, (s.pos + 6 + h.header) & kInputMask, work.data() + sc.carry_count,
                              payload);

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
            sc.sequence_pending = true;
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
        if (type == 1 && !sc.begun) {
            sc.begun = true;
            begun_here = true;
            start = i;
            if (sc.pending_time) queue_time();
            sc.pending_time = false;
            i += 6;
            continue;
        }
        if (sc.begun) {
            sc.ended = true;
            end = i;
        }
        if (state == 2) {
            sc.pending_time = false;
            i += 6;
            continue;
        }
        break;
    }
    if (size - i < 6) e = i;

    auto consume_packet = [&]() {
        advance(6 + length);
        std::scoped_lock guard(s.lock);
        s.record->ReadIndex.store(s.record->WriteIndex.load());
    };
    if ((sc.begun && !sc.ended) || sc.picture_state == 2) {
        std::uint32_t from = begun_here ? start : 0;
        if (sc.sequence_pending) {
            std::uint32_t at = sequence_here ? sequence : 0;
            if (at <= from) from = at;
            sc.sequence_pending = false;
        }
        if (!deliver_scan(work.data() + from, e - from)) return kScanPacketSkipped;
        keep_carry(work, e);
        consume_packet();
        return kScanContinues;
    }
    if (sc.ended) {
        if (!deliver_scan(work.data(), end)) return kScanPacketSkipped;
        sc.begun = sc.ended = false;
        sc.carry_count = 0;
        consume_packet();
        s.pos = 0;
        if (end_of_input()) end_of_stream();
        return kScanPicture;
    }
    // No I picture has begun: only a sequence header is worth keeping.
    if (!sc.sequence_pending) {
        consume_packet();
        keep_carry(work, e);
        return kOk;
    }
    std::uint32_t from = sequence_here ? sequence : 0;
    if (!deliver_scan(work.data() + from, e > from ? e - from : 0)) return kScanPacketSkipped;
    keep_carry(work, e);
    consume_packet();
    return kScanContinues;
}

}  // namespace

void reset_scan_fields() {
    ScanState& sc = g_sieve->scan;
    sc.begun = sc.ended = sc.sequence_pending = sc.pending_time = false;
    sc.carry_count = 0;
    g_unit_start = 0;
}

ResultCode scan_pass() {
    State& s = *g_sieve;
    auto at_end = [&]() { return (end_of_input() && input_available() < 4) || s.ended; };
    if (at_end()) {
        if (s.play_state == kStopped) return kOk;
        if (!s.ended) end_of_stream();
        return kEndOfData;
    }
    if (s.play_state == kStopped) return kOk;
    if (s.kind != kKindProgram) return kUnknownStream;
    if (s.transport) return kShortOfData;
    for (;;) {
        if (s.play_state == kStopped) return kOk;
        if (at_end()) {
            if (!s.ended) end_of_stream();
            return kEndOfData;
        }
        if (input_available() < 4 || !find_start_code() || input_available() < 4) return kShortOfData;
        g_unit_start = s.pos;
        std::uint8_t code = input_byte(3);
        if (code == 0xB9) {
            advance(4);
            publish_read_index();
            end_of_stream();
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
        if (!present(6 + length)) return end_of_input() ? kEndOfData : kShortOfData;
        ResultCode r = scan_video_packet(code, length);
        if (r == kScanContinues) return r;
        if (r == kScanPicture) return s.scan.same_time ? kScanPictureSameTime : kScanPicture;
    }
}

}  // namespace sieve
