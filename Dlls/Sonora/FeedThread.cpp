#include <algorithm>

#include "AudioHost.h"
#include "Parsers.h"

// The feed thread: pulls whole PES packets from the splitter's audio ring,
// keeps those of the selected stream, takes the clock base from their time
// stamps, converts LPCM and appends the payload to the input ring.
//
// The splitter's ring is read without the host lock (its callbacks take the
// splitter's own lock); what was read is stored under the host lock
// afterwards, and dropped when a reset emptied the input ring meanwhile.
namespace sonora {
namespace {
constexpr std::size_t kPeekBytes = 64;
constexpr std::size_t kRawReadBytes = 2048;
constexpr std::size_t kMinFreeToFetch = 4096;
// The upper bound of the waits that the host's own threads end with a
// wake-up (state changes, room in the ring, an input change applied).
constexpr std::uint32_t kIdleWaitMs = 500;
// The upper bound of a wait for the splitter's data: the splitter signals
// its audio key when data comes, and this bound keeps a splitter that does
// not going.
constexpr std::uint32_t kSplitterWaitMs = 20;
// While the input ring or the output holds plenty (comfortable_locked)
// there is no hurry: rather than wake for every packet the splitter gets,
// the feed thread rests until the decode thread finds it short, the output
// plays below its comfortable length, or for kRestMs at most, so the
// splitter's ring (which the other streams share) never waits on it for long.
constexpr std::uint32_t kRestMs = 100;
}  // namespace

// What one look at the splitter's ring found; the packet itself is in
// m_packet.
struct AudioHost::Fetched {
    int form = 1;
    std::uint32_t ring_epoch = 0;
    std::uint32_t look_epoch = 0;
    bool end_signalled = false;  // end of input or drain, read before looking
    std::uint32_t got = 0;       // raw form: bytes read; packet form: bytes of the first peek
    bool partial = false;        // packet form: the splitter holds only part of a packet
    bool packet = false;         // packet form: a whole packet was read
    PackInfo info;
};

void AudioHost::feed_loop(std::stop_token stop) {
    while (!m_quit && !stop.stop_requested()) {
        Fetched fetched;
        std::uint32_t seen = 0;
        bool fetch = false;
        bool wake_decoder = false;
        {
            std::lock_guard lock(m_lock);
            seen = m_feed_wake.value();
            const bool can_fetch = m_state == PlayState::Playing && !m_input_change_pending && m_input_form >= 0 &&
                                   m_input_form <= 2;
            if (can_fetch) {
                const std::size_t fill_before = m_ring->fill();
                if (!m_held.empty()) store_held_locked();
                fetch = drain_pending_locked() && m_ring->free_space() >= kMinFreeToFetch;
                m_feed_waits = fetch ? FeedWait::None : FeedWait::Room;
                wake_decoder = m_ring->fill() > fill_before && m_ring->fill() >= m_frame_size;
            }
            fetched.form = m_input_form;
            fetched.ring_epoch = m_ring_epoch;
            fetched.look_epoch = m_look_epoch;
        }
        if (wake_decoder) m_decode_wake.wake();
        if (!fetch) {
            // Not playing, an input change waiting for the decode thread, or
            // no room: whoever changes that wakes this thread.
            m_feed_wake.wait(seen, kIdleWaitMs, [&] { return m_quit.load(); });
            continue;
        }

        // Read before looking: the splitter signals the end only after its
        // last data, so an empty look after the signal means nothing more
        // will come.
        const std::int32_t end_of_input = m_record->EndOfInput;
        const std::int32_t drain = m_record->DrainRequest;
        fetched.end_signalled = end_of_input != 0 || drain != 0;
        fetch_from_splitter(fetched);

        bool starved = false;
        bool exhausted = false;
        bool rest = false;
        bool rest_on_output = false;  // the queued output, not the ring, makes the rest comfortable
        {
            std::lock_guard lock(m_lock);
            const std::size_t fill_before = m_ring->fill();
            const bool flags_before[3] = {m_input_short, m_input_empty, m_input_exhausted};
            starved = store_fetched_locked(fetched);
            exhausted = m_input_exhausted;
            const bool flags_after[3] = {m_input_short, m_input_empty, m_input_exhausted};
            // After the end was signalled, the looks that find the splitter
            // still holding bytes but no whole packet: the decode thread
            // counts them to give up on bytes that never form one.
            const bool stalled = starved && !exhausted && fetched.end_signalled && m_ring->fill() == fill_before;
            m_stalled_looks = stalled ? m_stalled_looks + 1 : 0;
            wake_decoder = (m_ring->fill() > fill_before && m_ring->fill() >= m_frame_size) || stalled ||
                           !std::equal(std::begin(flags_before), std::end(flags_before), std::begin(flags_after));
            // Near the end there is no resting: what is left comes at once.
            rest = starved && !exhausted && !fetched.end_signalled && comfortable_locked();
            rest_on_output = rest && m_ring->fill() < kComfortableFill;
            if (rest) m_feed_waits = FeedWait::Rest;
        }
        if (wake_decoder) m_decode_wake.wake();
        if (!starved) continue;
        if (rest) {
            // On the output's key, which every buffer it hands back signals
            // (wake_feed signals it too): a rest that counts on the queued
            // output ends once that is played below its comfortable length.
            // A driven device plays it in a moment, and the decode thread,
            // finding nothing more in the ring, would wait for this rest.
            const WaveOutRenderer& output = *m_output;
            platform::wait_until(output.wake_key(), kRestMs, [&] {
                return m_quit || m_feed_wake.value() != seen ||
                       (rest_on_output && output.buffers_pending() < kComfortableBuffers);
            });
            continue;
        }
        // Once the splitter has said its input ended and has nothing left,
        // only a state change (or the splitter's signal) brings more.
        wait_next_signal(&m_record->EndOfInput, exhausted ? kIdleWaitMs : kSplitterWaitMs, [&] {
            return m_quit || m_feed_wake.value() != seen || m_record->EndOfInput != end_of_input ||
                   m_record->DrainRequest != drain;
        });
    }
}

void AudioHost::fetch_from_splitter(Fetched& f) {
    std::uint32_t got = 0;
    if (f.form == 2) {
        m_record->ReadData(m_packet.data(), static_cast<std::uint32_t>(kRawReadBytes), &got);
        f.got = got;
        return;
    }
    m_record->PeekData(m_packet.data(), static_cast<std::uint32_t>(kPeekBytes), &got);
    f.got = got;
    if (got == 0) return;
    PackInfo info = parse_pack(m_packet.data(), got);
    if (!info.valid && info.needed > got) {
        const auto needed = static_cast<std::uint32_t>(info.needed);
        m_record->PeekData(m_packet.data(), needed, &got);
        if (got < needed) {
            f.partial = true;
            return;
        }
        info = parse_pack(m_packet.data(), got);
    } else if (!info.valid && info.too_short) {
        f.partial = true;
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
    f.packet = true;
    f.info = info;
}

bool AudioHost::store_fetched_locked(const Fetched& f) {
    // A reset emptied the ring meanwhile: what was read is of the old stream.
    if (f.ring_epoch != m_ring_epoch) return false;
    const bool starved = f.form == 2 ? f.got == 0 : f.got == 0 || f.partial;
    if (f.look_epoch == m_look_epoch) {
        m_input_empty = f.got == 0;
        m_input_short = f.form == 2 ? f.got == 0 : f.got < kPeekBytes || f.partial;
        m_input_exhausted = f.got == 0 && f.end_signalled;
    }
    const std::size_t bytes = f.form == 2 ? f.got : f.packet ? f.info.needed : 0;
    if (bytes == 0) return starved;
    if (m_input_change_pending || f.form != m_input_form) {
        // Read just as an input change came: kept until the change is
        // applied, then taken as if it had been read after it.
        m_held.assign(m_packet.begin(), m_packet.begin() + static_cast<std::ptrdiff_t>(bytes));
        m_held_form = f.form;
        return starved;
    }
    if (f.form == 2) {
        m_pending.assign(m_packet.begin(), m_packet.begin() + static_cast<std::ptrdiff_t>(bytes));
        drain_pending_locked();
    } else {
        accept_packet_locked(m_packet.data(), f.info);
    }
    return starved;
}

void AudioHost::store_held_locked() {
    std::vector<std::uint8_t> held;
    held.swap(m_held);
    if (m_held_form != m_input_form) return;  // read in another form: of no use to this one
    if (m_input_form == 2) {
        m_pending = std::move(held);
        m_pending_at = 0;
        drain_pending_locked();
        return;
    }
    const PackInfo info = parse_pack(held.data(), held.size());
    if (info.valid) accept_packet_locked(held.data(), info);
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

void AudioHost::accept_packet_locked(const std::uint8_t* packet, const PackInfo& info) {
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
    accept_payload_locked(packet + info.payload_offset, info.payload_length, static_cast<int>(info.kind),
                          info.lpcm_attributes);
}

}  // namespace sonora
