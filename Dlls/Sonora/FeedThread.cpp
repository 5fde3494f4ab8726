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

    const bool wanted = ((info.kind == PacketKind::Ac3 && m_stream_type == kAc3) ||
                         (info.kind == PacketKind::MpegAudio && m_stream_type == kMpeg) ||
                         (info.kind == PacketKind::Lpcm && m_stream_type == kLpcm)) &&
                        info.number == m_stream_number;
    if (!wanted) return;

    const std::uint32_t ms = info.has_pts ? pts_to_ms(info.pts) : 0;
    if (m_last_pts_ms == 0) m_record->LastPtsMs = static_cast<std::int32_t>(ms);
    if (ms != 0) {
        if (ms <= m_last_pts_ms) {
            // A repeated or stale packet: dropped, and with it any LPCM group
            // that was waiting for its continuation.
            m_lpcm.reset();
            return;
        }
        m_last_pts_ms = ms;
    }
    accept_payload_locked(m_packet.data() + info.payload_offset, info.payload_length,
                          static_cast<int>(info.kind), info.lpcm_attributes);
}

}  // namespace sonora
