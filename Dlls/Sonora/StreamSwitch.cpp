#include <algorithm>

#include "AudioHost.h"
#include "Parsers.h"

// A change of audio stream while the host plays. The input ring and the
// output hold about two seconds of the old stream; played out first, the
// new stream would be heard that much later. Instead the host drops them and
// starts the new stream at the time being heard: the feed thread has already
// read past that point in the splitter's ring, so the new stream's packets
// of the last seconds are kept (every stream's, as the feed fetches them)
// and played again from there.
namespace sonora {

void AudioHost::remember_packet_locked(const std::uint8_t* packet, const PackInfo& info) {
    if (info.kind == PacketKind::None) return;
    RecentPacket kept;
    kept.kind = static_cast<int>(info.kind);
    kept.number = info.number;
    kept.ms = info.has_pts ? pts_to_ms(info.pts) : 0;
    if (kept.ms == 0) {
        // Untimed: it plays right after the last packet of its stream.
        for (auto it = m_recent.rbegin(); it != m_recent.rend(); ++it) {
            if (it->kind == kept.kind && it->number == kept.number) {
                kept.ms = it->ms;
                break;
            }
        }
    }
    kept.bytes.assign(packet, packet + info.needed);
    m_recent_bytes += kept.bytes.size();
    m_recent.push_back(std::move(kept));
    const std::uint32_t newest = m_recent.back().ms;
    while (!m_recent.empty() &&
           (m_recent_bytes > kRecentMaxBytes || (newest > kRecentMs && m_recent.front().ms + kRecentMs < newest))) {
        m_recent_bytes -= m_recent.front().bytes.size();
        m_recent.pop_front();
    }
}

void AudioHost::forget_recent_locked() {
    m_recent.clear();
    m_recent_bytes = 0;
}

// Feeds the new stream's kept packets from the one that holds `from_ms` on.
// False when none is kept from there (nothing of the new stream came yet).
bool AudioHost::replay_recent_locked(std::uint32_t from_ms) {
    const auto wanted = [&](const RecentPacket& p) {
        const bool kind = (p.kind == static_cast<int>(PacketKind::Ac3) && m_stream_type == kAc3) ||
                          (p.kind == static_cast<int>(PacketKind::MpegAudio) && m_stream_type == kMpeg) ||
                          (p.kind == static_cast<int>(PacketKind::Lpcm) && m_stream_type == kLpcm);
        return kind && p.number == m_stream_number;
    };
    // The packet whose time stamp is the last one at or before `from_ms`:
    // the frames it starts hold the moment being heard.
    auto first = m_recent.end();
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (!wanted(*it) || it->ms == 0) continue;
        if (it->ms <= from_ms || first == m_recent.end()) first = it;
        if (it->ms > from_ms) break;
    }
    if (first == m_recent.end()) return false;
    m_replay.clear();
    for (auto it = first; it != m_recent.end(); ++it)
        if (wanted(*it)) m_replay.push_back(*it);
    feed_replay_locked();
    return true;
}

// As much of the replay as the input ring takes; the feed thread goes on
// with it as room comes, before it reads the splitter again.
void AudioHost::feed_replay_locked() {
    while (!m_replay.empty() && drain_pending_locked()) {
        const RecentPacket& p = m_replay.front();
        const PackInfo info = parse_pack(p.bytes.data(), p.bytes.size());
        if (info.valid) accept_packet_locked(p.bytes.data(), info);
        m_replay.pop_front();
    }
}

// Carries out a change of stream at once: only for packets while playing
// (or paused), with the output running and no end of input or drain under
// way; otherwise the change waits for the queued input to play, as before.
bool AudioHost::switch_stream_now() {
    std::lock_guard control(m_control_lock);
    const PlayState state = m_state;
    if (state != PlayState::Playing && state != PlayState::Paused) return false;
    if (m_record->EndOfInput != 0 || m_record->DrainRequest != 0) return false;
    {
        std::lock_guard lock(m_lock);
        if (!m_input_change_pending || m_input_form != 1 || m_pending_form != 1 || m_reconfigure) return false;
    }
    const std::uint32_t heard = m_output->heard_ms();
    if (heard == 0) return false;
    // Everything queued of the old stream goes; the output starts again
    // with the new one, and its clock from the new stream's time stamp.
    m_output->reset();
    {
        std::lock_guard lock(m_lock);
        m_input_change_pending = false;
        m_ring->clear();
        m_pending.clear();
        m_pending_at = 0;
        m_held.clear();
        m_replay.clear();
        m_lpcm.reset();
        m_stream_type = m_pending_type;
        m_stream_number = m_pending_number;
        m_frame_size = 64;
        m_last_pts_ms = 0;
        m_pcm_epoch.fetch_add(1);
        m_layer3_reset_due = m_stream_type == kMpeg;
        replay_recent_locked(heard);
    }
    if (state == PlayState::Playing) m_output->start();
    {
        // Whoever waits on the old state looks again.
        std::lock_guard lock(m_lock);
        set_state_locked(state);
    }
    wake_all();
    return true;
}

}  // namespace sonora
