/*
 * Packets filled with one tag byte go into a RecentPackets, and the first payload byte of each
 * packet handed back shows which were chosen and in what order. The packets are gathered in a
 * vector first; add_all then aims each view at its payload and adds it. One test covers picking a
 * stream by kind, number and clock, the other what is dropped by time span, restarted time line or
 * byte limit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RecentPackets.h"

namespace {

using sonora::AudioPacketView;
using sonora::PacketKind;
using sonora::RecentPackets;

// A packet of `bytes` payload bytes whose first byte tells it apart.
struct Made {
    std::vector<std::uint8_t> payload;
    AudioPacketView view;
};
// A negative pts_ms makes an unstamped packet with pts 0. Otherwise milliseconds become 90 kHz
// ticks, so 1000 gives 90000.
Made packet(PacketKind kind, int number, std::int64_t pts_ms, std::uint8_t tag, std::size_t bytes = 100) {
    Made m;
    m.payload.assign(bytes, tag);
    m.view.kind = kind;
    m.view.number = static_cast<std::uint8_t>(number);
    m.view.has_pts = pts_ms >= 0;
    m.view.pts = pts_ms >= 0 ? static_cast<std::uint32_t>(pts_ms * 90) : 0;
    m.view.payload = m.payload.data();
    m.view.size = m.payload.size();
    return m;
}

// The views point at the payloads where the packets finally are.
void add_all(RecentPackets& recent, std::vector<Made>& made) {
    for (Made& m : made) {
        m.view.payload = m.payload.data();
        recent.add(m.view);
    }
}

// Reads byte 0 of each packet, so payloads must not be empty.
std::vector<std::uint8_t> tags(const std::deque<RecentPackets::Stored>& packets) {
    std::vector<std::uint8_t> out;
    for (const auto& p : packets) out.push_back(p.view().payload[0]);
    return out;
}

TEST(RecentPackets, AStreamIsTakenFromItsFirstStampedPacketAfterTheClock) {
    // Eight packets of 100 bytes within 30 ms stay far below both limits, so nothing is dropped
    // here.
    RecentPackets recent(1 << 20, 8000);
    std::vector<Made> made = {
        packet(PacketKind::Ac3, 0, 1000, 1),  packet(PacketKind::Lpcm, 1, 1000, 2),
        packet(PacketKind::Lpcm, 1, -1, 3),   packet(PacketKind::Lpcm, 1, 1010, 4),
        packet(PacketKind::Lpcm, 0, 1020, 5), packet(PacketKind::Lpcm, 1, -1, 6),
        packet(PacketKind::Lpcm, 1, 1020, 7), packet(PacketKind::Ac3, 0, 1030, 8),
    };
    add_all(recent, made);
    EXPECT_EQ(recent.size(), made.size());
    // With clock 1000, tag 2 is not later than the clock and tag 3 has no stamp, so the stream
    // starts at tag 4 (1010). Tag 5 has another number and is skipped, while unstamped tag 6
    // follows along.
    struct Case {
        PacketKind kind;
        int number;
        std::uint64_t clock_ms;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {PacketKind::Lpcm, 1, 999, {2, 3, 4, 6, 7}},
        {PacketKind::Lpcm, 1, 1000, {4, 6, 7}},  // one stamped at the clock has played
        {PacketKind::Lpcm, 1, 1015, {7}},        // unstamped ones are not a start
        {PacketKind::Lpcm, 1, 1020, {}},
        {PacketKind::Ac3, 0, 1005, {8}},
        {PacketKind::MpegAudio, 0, 0, {}},
        {PacketKind::Lpcm, 1, 30000, {2, 3, 4, 6, 7}},  // far behind the clock: another time line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock_ms);
        EXPECT_EQ(tags(recent.stream_from(c.kind, static_cast<std::uint8_t>(c.number), c.clock_ms * 90)),
                  c.expected);
    }
    const auto copies = recent.stream_from(PacketKind::Ac3, 0, 0);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].view().size, 100u);
    EXPECT_TRUE(copies[0].view().has_pts);
    EXPECT_EQ(copies[0].view().pts, 90000u);
}

TEST(RecentPackets, KeepsTheLastSpanAndAtMostItsBytes) {
    RecentPackets recent(1000, 100);
    std::vector<Made> made;
    // Stamps run from 1000 to 1250; 600 bytes fit the limit of 1000, so only the span drops
    // packets.
    for (int i = 0; i < 6; ++i) made.push_back(packet(PacketKind::Ac3, 0, 1000 + 50 * i, static_cast<std::uint8_t>(i)));
    add_all(recent, made);
    // 100 ms back from 1250: 1150, 1200, 1250.
    EXPECT_EQ(tags(recent.stream_from(PacketKind::Ac3, 0, 0)), (std::vector<std::uint8_t>{3, 4, 5}));
    EXPECT_EQ(recent.bytes(), 300u);
    // A time line that starts again drops the old one.
    std::vector<Made> restart = {packet(PacketKind::Ac3, 0, 10, 9)};
    add_all(recent, restart);
    EXPECT_EQ(tags(recent.stream_from(PacketKind::Ac3, 0, 0)), (std::vector<std::uint8_t>{9}));
    // Bytes: the oldest go first.
    std::vector<Made> big = {packet(PacketKind::Ac3, 0, 20, 10, 950)};
    // 100 + 950 bytes exceed 1000, so tag 9 goes although it is only 10 ms older.
    add_all(recent, big);
    EXPECT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent.bytes(), 950u);
    recent.clear();
    EXPECT_EQ(recent.size(), 0u);
    EXPECT_EQ(recent.bytes(), 0u);
}

}  // namespace
