#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "Parsers.h"

namespace sonora {

// One audio packet as the feed thread takes it: its stream, time stamp and
// payload. `pts` is the 90 kHz time stamp modulo 2^32 (as pts_to_ms reads it).
struct AudioPacketView {
    PacketKind kind = PacketKind::None;
    std::uint8_t number = 0;
    bool has_pts = false;
    std::uint32_t pts = 0;
    std::uint8_t lpcm_attributes = 0;
    // 90 kHz ticks from the payload's first sample to the one the time
    // stamp names: LPCM may start with the end of the previous packet's
    // last unit. 0 for AC-3 and MPEG audio, whose cut frame is skipped.
    std::uint32_t stamp_offset = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// The audio packets of every stream that the feed thread read lately, in the
// order read. The splitter hands each packet over once; when the listener
// chooses another stream, that stream's packets from the play position on
// were read already (they sit behind the old stream's sound still queued),
// and are taken again from here.
//
// Bounded both ways: packets more than `span_ms` from the newest time stamp
// (the queued sound and the input ring hold less), and at most `max_bytes`
// of payload. No lock: the host lock guards every use.
class RecentPackets {
public:
    RecentPackets(std::size_t max_bytes, std::uint32_t span_ms);

    void add(const AudioPacketView& packet);
    void clear();
    std::size_t bytes() const { return m_bytes; }
    std::size_t size() const { return m_packets.size(); }

    // Whether a packet stamped `pts` starts at or before the clock (90 kHz
    // ticks, same time line) and so has been heard already: within the ten
    // seconds before it. One further back is taken as a new time line.
    static bool played_already(std::uint32_t pts, std::uint64_t clock_ticks);

    // The packets of one stream from its first time-stamped packet that has
    // not been played at `clock_ticks`, in the order read; empty when none.
    class Stored;
    std::deque<Stored> stream_from(PacketKind kind, std::uint8_t number, std::uint64_t clock_ticks) const;

    // An owned copy of a packet.
    class Stored {
    public:
        explicit Stored(const AudioPacketView& view);
        AudioPacketView view() const;
        std::size_t payload_bytes() const { return m_payload.size(); }

    private:
        AudioPacketView m_head;
        std::vector<std::uint8_t> m_payload;
    };

private:
    struct Entry {
        Stored packet;
        std::uint32_t at;  // its time stamp, or the last one before it
    };
    void trim();

    const std::size_t m_max_bytes;
    const std::uint32_t m_span_ticks;
    std::deque<Entry> m_packets;
    std::size_t m_bytes = 0;
    std::uint32_t m_newest = 0;  // the last time stamp added
    bool m_have_newest = false;
};

}  // namespace sonora
