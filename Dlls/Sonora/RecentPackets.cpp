/*
 * Holds owned copies of packets in arrival order, so that one stream can be taken out again later.
 * add files each packet under the latest time stamp seen and then trims from the front by bytes
 * and by time. stream_from leaves the store as it is and returns copies.
 */
#include "RecentPackets.h"

namespace sonora {
namespace {
constexpr std::int64_t kTicksPerSecond = 90000;
constexpr std::int64_t kPastWindowTicks = 10 * kTicksPerSecond;

// Widening to 64 bits keeps the subtraction from wrapping. The distance has no sign, so a large
// jump back in time also pushes out the older packets.
std::int64_t distance(std::uint32_t a, std::uint32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
    return d < 0 ? -d : d;
}
}  // namespace

RecentPackets::Stored::Stored(const AudioPacketView& view)
    : m_head(view), m_payload(view.payload, view.payload + view.size) {
    // The source buffer belongs to the caller, so its pointer is dropped; view() points into the
    // copy and holds only as long as this object does.
    m_head.payload = nullptr;
}

AudioPacketView RecentPackets::Stored::view() const {
    AudioPacketView v = m_head;
    v.payload = m_payload.data();
    v.size = m_payload.size();
    return v;
}

RecentPackets::RecentPackets(std::size_t max_bytes, std::uint32_t span_ms)
    : m_max_bytes(max_bytes), m_span_ticks(span_ms * 90u) {}

void RecentPackets::add(const AudioPacketView& packet) {
    if (packet.has_pts) {
        m_newest = packet.pts;
        m_have_newest = true;
    }
    m_packets.push_back(Entry{Stored(packet), m_newest});
    m_bytes += packet.size;
    trim();
}

void RecentPackets::trim() {
    while (!m_packets.empty() &&
           (m_bytes > m_max_bytes || (m_have_newest && distance(m_packets.front().at, m_newest) > m_span_ticks))) {
        m_bytes -= m_packets.front().packet.payload_bytes();
        m_packets.pop_front();
    }
}

void RecentPackets::clear() {
    m_packets.clear();
    m_bytes = 0;
    m_have_newest = false;
    m_newest = 0;
}

bool RecentPackets::played_already(std::uint32_t pts, std::uint64_t clock_ticks) {
    // With the clock at 900000, a stamp of 900000 or 1 counts as played, but 0 is a full ten
    // seconds back and does not.
    const std::int64_t ahead = static_cast<std::int64_t>(pts) - static_cast<std::int64_t>(clock_ticks);
    return ahead <= 0 && -ahead < kPastWindowTicks;
}

std::deque<RecentPackets::Stored> RecentPackets::stream_from(PacketKind kind, std::uint8_t number,
                                                             std::uint64_t clock_ticks) const {
    std::deque<Stored> out;
    for (const Entry& e : m_packets) {
        const AudioPacketView v = e.packet.view();
        if (v.kind != kind || v.number != number) continue;
        // Only the first packet taken must be stamped and unplayed; later ones of the stream
        // follow without this test, keeping the sequence whole.
        if (out.empty() && (!v.has_pts || played_already(v.pts, clock_ticks))) continue;
        out.push_back(e.packet);
    }
    return out;
}

}  // namespace sonora
