// Unit assembly from the PES packets of the subpicture ring.
#include <algorithm>

#include "SubpictureUnit.h"

namespace orvex::pictor {

namespace {

// PES header bytes before the optional fields: start code (4), packet
// length (2), two flag bytes and the header data length.
constexpr std::uint32_t kPesFixedHeader = 9;

bool StartsPrivateStream1(RingView ring, std::uint32_t at) {
    return ring.at(at) == 0 && ring.at(at + 1) == 0 && ring.at(at + 2) == 1 && ring.at(at + 3) == 0xBD;
}

std::int64_t ReadPts(RingView ring, std::uint32_t at) {
    const std::int64_t b0 = ring.at(at), b1 = ring.at(at + 1), b2 = ring.at(at + 2), b3 = ring.at(at + 3),
                       b4 = ring.at(at + 4);
    return ((b0 >> 1) & 7) << 30 | b1 << 22 | (b2 >> 1) << 15 | b3 << 7 | b4 >> 1;
}

std::uint32_t ReadBe16(RingView ring, std::uint32_t at) { return std::uint32_t{ring.at(at)} << 8 | ring.at(at + 1); }

}  // namespace

void SubpictureAssembler::Reset() {
    for (Partial& p : m_partial) p = Partial{};
}

SubpictureAssembler::Step SubpictureAssembler::TakePacket(RingView ring, std::uint32_t& read, std::uint32_t write,
                                                          std::int32_t displayed, std::int32_t recognised) {
    Step step;
    const std::uint32_t mask = ring.size - 1;
    std::uint32_t available = (write - read) & mask;
    // Bytes that start no packet are passed over up to the next start code.
    while (available >= 4 && !StartsPrivateStream1(ring, read)) {
        read = (read + 1) & mask;
        --available;
        step.consumed = true;
    }
    if (available < 6) return step;
    const std::uint32_t length = ReadBe16(ring, read + 4);
    const std::uint32_t total = 6 + length;
    if (total > available) {
        // A packet longer than the ring can ever hold is no packet.
        if (total >= ring.size) {
            read = (read + 4) & mask;
            step.consumed = true;
        }
        return step;
    }
    step.consumed = true;
    const std::uint32_t start = read;
    read = (read + total) & mask;  // every path below is done with this packet
    // Flags (2), header data length (1) and the sub-stream id (1) at least.
    if (length < 4) return step;
    const std::uint32_t headerData = ring.at(start + 8);
    if (3 + headerData + 1 > length) return step;
    // Only a PTS without a DTS stamps a unit.
    const bool hasPts = (ring.at(start + 7) >> 6) == 2 && headerData >= 5;
    const std::int64_t pts = hasPts ? ReadPts(ring, start + kPesFixedHeader) : 0;
    const std::uint8_t id = ring.at(start + kPesFixedHeader + headerData);
    if (id < kFirstSubpictureId || id > kLastSubpictureId) return step;
    const std::int32_t stream = id & 0x1F;
    const int which = stream == displayed ? 0 : stream == recognised ? 1 : -1;
    if (which < 0) return step;
    const std::uint32_t payloadAt = start + kPesFixedHeader + headerData + 1;
    // The payload ends where the packet's length says (a unit's last packet
    // is often short, padding follows it as a packet of its own).
    const std::uint32_t payload = length - 3 - headerData - 1;

    Partial& p = m_partial[static_cast<std::size_t>(which)];
    const bool fresh = p.size == 0 || (hasPts && pts != p.pts);
    if (!fresh && p.stream != stream) return step;
    if (fresh) {
        p = Partial{};
        if (payload < 4) return step;
        const std::uint32_t size = ReadBe16(ring, payloadAt);
        const std::uint32_t table = ReadBe16(ring, payloadAt + 2);
        // A unit size of 0, one over the format's limit, or a control table
        // outside the unit starts no unit.
        if (size < 8 || size > kMaxSubpictureUnit || table < 4 || table + 4 > size) return step;
        p.size = size;
        p.pts = hasPts ? pts : 0;
        p.stream = stream;
        p.data.reserve(size);
    }
    const std::uint32_t take = std::min<std::uint32_t>(payload, p.size - static_cast<std::uint32_t>(p.data.size()));
    for (std::uint32_t i = 0; i < take; ++i) p.data.push_back(ring.at(payloadAt + i));
    if (p.data.size() >= p.size) {
        step.unit = SubpictureUnitBytes{std::move(p.data), p.pts, p.stream, which == 1};
        p = Partial{};
    }
    return step;
}

}  // namespace orvex::pictor
