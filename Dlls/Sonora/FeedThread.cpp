#include "AudioHost.h"
#include "Parsers.h"

// The feed thread: pulls whole PES packets from the splitter's audio ring,
// keeps those of the selected stream, takes the clock base from their time
// stamps, converts LPCM and appends the payload to the input ring.
namespace sonora {
namespace {
constexpr std::size_t kPeekBytes = 64;
constexpr std::size_t kRawReadBytes = 2048;
constexpr std::size_t kMinFreeToFetch = 4096;
// The longest silence put ahead of a newly chosen stream; a first packet
// further ahead of the clock starts a time line of its own.
constexpr std::uint64_t kMaxLeadSilenceTicks = 5 * 90000;

// The LPCM header's first-unit pointer counts from its own last byte, four
// bytes before the samples; the samples ahead of that unit end the previous
// packet's last one and play before the time stamp.
std::uint32_t lpcm_stamp_offset(const std::uint8_t* payload, std::size_t size, std::uint8_t attributes) {
    const unsigned pointer = static_cast<unsigned>(payload[-5]) << 8 | payload[-4];
    if (pointer < 4 || pointer - 4 >= size || !LpcmConverter::accepts(attributes)) return 0;
    const unsigned bits = 16 + 4 * (attributes >> 6);
    const unsigned channels = (attributes & 7u) + 1;
    const unsigned rate = (attributes & 0x30) != 0 ? 96000 : 48000;
    const std::uint64_t frames = static_cast<std::uint64_t>(pointer - 4) * 8 / (channels * bits);
    return static_cast<std::uint32_t>(frames * 90000 / rate);
}
}  // namespace

void AudioHost::feed_loop(std::stop_token stop) {
    while (!m_quit && !stop.stop_requested()) {
        if (!m_run.wait(500)) {
            platform::sleep_ms(10);
            continue;
        }
        while (!m_quit) {
            bool ring_full = false;
            bool leave = false;
            bool input_short = false;
            {
                std::lock_guard lock(m_lock);
                const bool playing = m_state == PlayState::Playing;
                if (m_ring->free_space() < kMinFreeToFetch) {
                    ring_full = playing;
                    leave = true;
                } else if (!playing) {
                    leave = true;
                } else {
                    fetch_packet_locked();
                    input_short = m_input_short;
                }
            }
            if (ring_full) platform::sleep_ms(10);
            if (leave) break;
            if (input_short) platform::sleep_ms(1);
        }
    }
}

bool AudioHost::drain_pending_locked() {
    if (m_pending_at < m_pending.size()) {
        m_pending_at += m_ring->write(m_pending.data() + m_pending_at, m_pending.size() - m_pending_at);
    }
    if (m_pending_at < m_pending.size()) return false;
    m_pending.clear();
    m_pending_at = 0;
    return true;
}

void AudioHost::accept_payload_locked(const std::uint8_t* payload, std::size_t size, int kind,
                                      std::uint8_t lpcm_attributes) {
    m_pending.clear();
    m_pending_at = 0;
    if (kind == static_cast<int>(PacketKind::Lpcm)) {
        m_lpcm.convert(lpcm_attributes, payload, size, static_cast<unsigned>(m_output_channels), m_pending);
    } else {
        m_pending.assign(payload, payload + size);
    }
    // What does not fit now goes in as the decode thread makes room; nothing
    // of a packet is cut off.
    drain_pending_locked();
}

void AudioHost::fetch_packet_locked() {
    if (m_input_change_pending || m_input_form < 0 || m_input_form > 2) return;
    if (!drain_pending_locked()) return;
    if (!m_replay.empty()) {
        // A newly chosen stream's packets that were read before it was chosen.
        const RecentPackets::Stored packet = std::move(m_replay.front());
        m_replay.pop_front();
        m_input_short = m_input_empty = false;
        take_packet_locked(packet.view());
        return;
    }
    // Read before looking: the splitter signals the end only after its last
    // data, so an empty look after the signal means nothing more will come.
    const bool end_signalled = m_record->EndOfInput != 0 || m_record->DrainRequest != 0;
    std::uint32_t got = 0;
    if (m_input_form == 2) {
        m_record->ReadData(m_packet.data(), static_cast<std::uint32_t>(kRawReadBytes), &got);
        m_input_short = m_input_empty = got == 0;
        m_input_exhausted = got == 0 && end_signalled;
        if (got != 0) {
            m_pending.assign(m_packet.begin(), m_packet.begin() + got);
            drain_pending_locked();
        }
        return;
    }

    m_record->PeekData(m_packet.data(), static_cast<std::uint32_t>(kPeekBytes), &got);
    m_input_empty = got == 0;
    m_input_short = got < kPeekBytes;
    m_input_exhausted = got == 0 && end_signalled;
    if (got == 0) return;
    PackInfo info = parse_pack(m_packet.data(), got);
    if (!info.valid && info.needed > got) {
        const auto needed = static_cast<std::uint32_t>(info.needed);
        m_record->PeekData(m_packet.data(), needed, &got);
        if (got < needed) {
            m_input_short = true;
            return;
        }
        info = parse_pack(m_packet.data(), got);
    } else if (!info.valid && info.too_short) {
        m_input_short = true;
        return;
    }
    if (!info.valid) {
        // Not the start of a unit, or one whose lengths do not add up: step
        // over one byte and look again.
        std::uint8_t skipped = 0;
        m_record->ReadData(&skipped, 1, &got);
        return;
    }
    m_record->ReadData(m_packet.data(), static_cast<std::uint32_t>(info.needed), &got);
    if (got < info.needed) return;
    if (info.kind != PacketKind::Ac3 && info.kind != PacketKind::MpegAudio && info.kind != PacketKind::Lpcm) return;

    AudioPacketView packet;
    packet.kind = info.kind;
    packet.number = info.number;
    packet.has_pts = info.has_pts;
    packet.pts = static_cast<std::uint32_t>(info.pts);
    packet.lpcm_attributes = info.lpcm_attributes;
    packet.payload = m_packet.data() + info.payload_offset;
    packet.size = info.payload_length;
    if (info.kind == PacketKind::Lpcm)
        packet.stamp_offset = lpcm_stamp_offset(packet.payload, packet.size, info.lpcm_attributes);
    m_recent.add(packet);
    take_packet_locked(packet);
}

void AudioHost::take_packet_locked(const AudioPacketView& packet) {
    const bool wanted = ((packet.kind == PacketKind::Ac3 && m_stream_type == kAc3) ||
                         (packet.kind == PacketKind::MpegAudio && m_stream_type == kMpeg) ||
                         (packet.kind == PacketKind::Lpcm && m_stream_type == kLpcm)) &&
                        packet.number == m_stream_number;
    if (!wanted) return;

    const std::uint32_t ms = packet.has_pts ? pts_to_ms(packet.pts) : 0;
    if (m_switch_clock != 0) {
        // The first packet of a stream chosen while playing: it must start
        // after the sound already heard, and the time up to its start is
        // silence, so that the clock runs on unbroken from where it stood.
        const std::uint32_t start = packet.pts - packet.stamp_offset;
        if (!packet.has_pts || RecentPackets::played_already(start, m_switch_clock)) return;
        const std::uint64_t ahead = start - m_switch_clock;
        if (start > m_switch_clock && ahead <= kMaxLeadSilenceTicks) {
            m_lead_silence = ahead;
            m_record->LastPtsMs = static_cast<std::int32_t>(m_switch_clock / 90u);
        } else {
            m_record->LastPtsMs = static_cast<std::int32_t>(ms);  // another time line
        }
        m_switch_clock = 0;
        m_last_pts_ms = ms;
    } else {
        if (m_last_pts_ms == 0) m_record->LastPtsMs = static_cast<std::int32_t>(ms);
        if (ms != 0) {
            if (ms <= m_last_pts_ms) {
                // A repeated or stale packet: dropped, and with it any LPCM
                // group that was waiting for its continuation.
                m_lpcm.reset();
                return;
            }
            m_last_pts_ms = ms;
        }
    }
    accept_payload_locked(packet.payload, packet.size, static_cast<int>(packet.kind), packet.lpcm_attributes);
}

}  // namespace sonora
