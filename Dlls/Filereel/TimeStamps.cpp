// The time span of a transport or program stream: the earliest time stamp
// near its start and the latest near its end, both read from PES headers.
#include <algorithm>
#include <vector>

#include "MediaProbe.h"

namespace filereel {
namespace {

constexpr std::int64_t kPtsModulo = std::int64_t{1} << 33;
constexpr std::int64_t kPtsMask = kPtsModulo - 1;
// How far from the start the earliest time stamp is looked for.
constexpr std::size_t kHeadBytes = 512 * 1024;
// The end is searched in windows of this size, moving back.
constexpr std::int64_t kTailWindow = 16 * 1024;
// Room after a hit for its PES header.
constexpr std::size_t kTsPacket = 188;

bool timed_stream(std::uint8_t id) { return id == 0xBD || id >= 0xC0; }

// b - a modulo 2^33 as a signed distance (times more than 2^32 apart count
// as lying before).
std::int64_t pts_distance(orvex::TimeStamp a, orvex::TimeStamp b) {
    std::int64_t d = (b - a) & kPtsMask;
    return d >= (kPtsModulo >> 1) ? d - kPtsModulo : d;
}

orvex::TimeStamp read_pts(const std::uint8_t* p) {
    // '001x' or '0011', then 3 + 15 + 15 bits, each group followed by a marker bit.
    if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return orvex::kNoTimeStamp;
    return (std::int64_t{(p[0] >> 1) & 7} << 30) | (std::int64_t{p[1]} << 22) | (std::int64_t{p[2] >> 1} << 15) |
           (std::int64_t{p[3]} << 7) | (p[4] >> 1);
}

// Keeps the earliest and latest of the time stamps seen.
struct Span {
    orvex::TimeStamp first = orvex::kNoTimeStamp, last = orvex::kNoTimeStamp;
    void earliest(orvex::TimeStamp t) {
        if (t == orvex::kNoTimeStamp) return;
        if (first == orvex::kNoTimeStamp || pts_distance(first, t) < 0) first = t;
    }
    void latest(orvex::TimeStamp t) {
        if (t == orvex::kNoTimeStamp) return;
        if (last == orvex::kNoTimeStamp || pts_distance(last, t) > 0) last = t;
    }
};

// A transport stream's packets are read whole: reads start on a packet.
std::int64_t align(std::int64_t offset, bool transport) {
    return transport ? offset - offset % static_cast<std::int64_t>(kTsPacket) : offset;
}

// A pack header at p (00 00 01 BA) with its marker bits: its length, or 0.
std::size_t pack_header_length(const std::uint8_t* p, std::size_t n) {
    if (n < 12 || p[0] || p[1] || p[2] != 1 || p[3] != 0xBA) return 0;
    if ((p[4] & 0xC4) == 0x44) return n < 14 ? 0 : 14 + (p[13] & 7);  // MPEG-2
    if ((p[4] & 0xF1) == 0x21) return 12;                              // MPEG-1
    return 0;
}

// Walks a program stream's packs and packets from `at` (a start code is
// looked for between them, so sector framing in between is passed over;
// packet payloads are never searched) and hands over each PES header's
// time stamp.
template <class Take>
void walk_program_stream(const std::uint8_t* b, std::size_t n, std::size_t at, Take&& take) {
    while (at + 6 <= n) {
        if (b[at] || b[at + 1] || b[at + 2] != 1) {
            ++at;
            continue;
        }
        const std::uint8_t code = b[at + 3];
        if (code == 0xBA) {
            const std::size_t length = pack_header_length(b + at, n - at);
            at += length ? length : 4;
            continue;
        }
        if (code < 0xBC) {
            at += 4;
            continue;
        }
        const std::size_t length = (std::size_t{b[at + 4]} << 8) | b[at + 5];
        if (timed_stream(code)) take(pes_time_stamp(b + at, std::min(n - at, 6 + length)));
        at += 6 + length;
    }
}

// A transport stream's time stamps: packets whose payload starts a unit.
template <class Take>
void walk_transport_stream(const std::uint8_t* b, std::size_t n, Take&& take) {
    for (std::size_t at = 0; at + kTsPacket <= n; at += kTsPacket) {
        const std::uint8_t* p = b + at;
        if (p[0] != 0x47 || !(p[1] & 0x40)) continue;  // no sync, or no unit starts here
        std::size_t payload = 4;
        const int control = (p[3] >> 4) & 3;
        if (!(control & 1)) continue;                     // no payload
        if (control & 2) payload += 1 + std::size_t{p[4]};  // adaptation field
        if (payload + 9 > kTsPacket) continue;
        const std::uint8_t* pes = p + payload;
        if (pes[0] || pes[1] || pes[2] != 1 || !timed_stream(pes[3])) continue;
        take(pes_time_stamp(pes, kTsPacket - payload));
    }
}

}  // namespace

orvex::TimeStamp pes_time_stamp(const std::uint8_t* p, std::size_t n) {
    if (n < 9 || p[0] || p[1] || p[2] != 1) return orvex::kNoTimeStamp;
    if ((p[6] & 0xC0) == 0x80) {  // MPEG-2 header
        if (!(p[7] & 0x80) || n < 14) return orvex::kNoTimeStamp;
        if ((p[9] >> 4) != 2 && (p[9] >> 4) != 3) return orvex::kNoTimeStamp;
        return read_pts(p + 9);
    }
    // MPEG-1: stuffing, an optional buffer field, then the time stamps.
    std::size_t i = 6;
    while (i < n && i < 6 + 16 && p[i] == 0xFF) ++i;
    if (i + 2 <= n && (p[i] & 0xC0) == 0x40) i += 2;
    if (i + 5 > n) return orvex::kNoTimeStamp;
    if ((p[i] >> 4) != 2 && (p[i] >> 4) != 3) return orvex::kNoTimeStamp;
    return read_pts(p + i);
}

std::uint64_t time_span_ms(orvex::TimeStamp first, orvex::TimeStamp last) {
    if (first == orvex::kNoTimeStamp || last == orvex::kNoTimeStamp) return 0;
    return static_cast<std::uint64_t>((last - first) & kPtsMask) / orvex::kTicksPerMs;
}

bool stream_time_span(ByteSource& source, bool transport, orvex::TimeStamp* first, orvex::TimeStamp* last) {
    const std::int64_t size = source.size();
    Span span;
    std::vector<std::uint8_t> bytes(kHeadBytes);
    std::int64_t got = source.read_at(0, bytes.data(), kHeadBytes);
    if (got <= 0) return false;
    auto earliest = [&](orvex::TimeStamp t) { span.earliest(t); };
    if (transport) walk_transport_stream(bytes.data(), static_cast<std::size_t>(got), earliest);
    else walk_program_stream(bytes.data(), static_cast<std::size_t>(got), 0, earliest);
    if (span.first == orvex::kNoTimeStamp) return false;

    // Windows from the end back. A transport stream's packets in the last
    // window that holds a time stamp give the latest; a program stream is
    // walked from the last pack header of the window to the file's end.
    auto latest = [&](orvex::TimeStamp t) { span.latest(t); };
    for (std::int64_t end = size; end > 0 && span.last == orvex::kNoTimeStamp;) {
        const std::int64_t start = align(std::max<std::int64_t>(0, end - kTailWindow), transport);
        if (transport) {
            got = source.read_at(start, bytes.data(), static_cast<std::size_t>(end - start));
            if (got <= 0) break;
            walk_transport_stream(bytes.data(), static_cast<std::size_t>(got), latest);
        } else {
            got = source.read_at(start, bytes.data(), static_cast<std::size_t>(std::min<std::int64_t>(size - start, kHeadBytes)));
            if (got <= 0) break;
            const std::size_t n = static_cast<std::size_t>(got);
            const std::size_t window = static_cast<std::size_t>(end - start);
            for (std::size_t at = std::min(window, n); at-- > 0;) {
                if (pack_header_length(bytes.data() + at, n - at) == 0) continue;
                walk_program_stream(bytes.data(), n, at, latest);
                if (span.last != orvex::kNoTimeStamp) break;
            }
        }
        if (start == 0) break;
        end = start;
    }
    // A time stamp before the first one near the end would be an earlier
    // stream's: the span runs at least to the earliest.
    if (span.last == orvex::kNoTimeStamp || pts_distance(span.first, span.last) < 0) span.last = span.first;
    *first = span.first;
    *last = span.last;
    return true;
}

}  // namespace filereel
