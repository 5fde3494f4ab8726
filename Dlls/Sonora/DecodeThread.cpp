#include <algorithm>
#include <cstring>

#include "AudioHost.h"
#include "Parsers.h"
#include "Resample.h"

// The decode thread: cuts frames out of the input ring, decodes them (or
// takes LPCM as it is), follows the stream's sample rate, writes the PCM to
// the output and handles the end of input and drain requests. It alone
// calls the decoders (after construction), without any lock.
namespace sonora {
namespace {
constexpr std::size_t kLpcmFrameBytes = 6144;
constexpr int kDecoderRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Room that wakes a feed thread that found the ring full: it then fills
// several frames' worth at once instead of waking for every frame.
constexpr std::size_t kFreeToWakeFeed = 16384;
// The upper bound of waits that a wake-up ends (state changes, the feed
// thread's input, the output's completed buffers).
constexpr std::uint32_t kIdleWaitMs = 500;
// At the end of input: how many looks of the feed thread at bytes still in
// the splitter's ring that form no packet end the stream anyway.
constexpr int kMaxStalledLooks = 5;
// A broken output drops each frame; the next comes after this long.
constexpr std::uint32_t kBrokenOutputMs = 30;
}  // namespace

void AudioHost::reset_counters_locked() {
    m_frames_decoded = 0;
    m_frames_failed = 0;
    m_frame_size = 64;
    m_last_pts_ms = 0;
    const PlayState state = m_state;
    if (state == PlayState::Open || state == PlayState::Stopped) {
        m_ring->clear();
        m_pending.clear();
        m_pending_at = 0;
        m_held.clear();
        m_trim.forget_held();
        m_lpcm.reset();
        m_input_exhausted = false;
        m_stalled_looks = 0;
        ++m_ring_epoch;
        ++m_look_epoch;
    }
}

bool AudioHost::apply_input_change_locked() {
    if (!m_input_change_pending || m_ring->fill() >= m_frame_size) return false;
    m_input_change_pending = false;
    m_ring->clear();
    m_pending.clear();
    m_pending_at = 0;
    m_lpcm.reset();
    m_input_form = m_pending_form;
    m_stream_type = m_pending_type;
    m_stream_number = m_pending_number;
    return true;
}

bool AudioHost::input_ended() const {
    // Bytes that never form a packet end the input too.
    return (m_input_exhausted || m_stalled_looks >= kMaxStalledLooks) && m_pending.empty();
}

bool AudioHost::input_low_locked() const {
    bool low = m_ring->fill() < m_frame_size && (m_input_short || m_input_empty) && m_pending.empty();
    // The LPCM tail shorter than a frame is still to be played.
    if (m_stream_type == kLpcm && input_ended() && m_ring->fill() >= static_cast<std::size_t>(m_output_channels) * 2)
        low = false;
    return low;
}

bool AudioHost::comfortable_locked() const {
    return m_ring->fill() >= kComfortableFill || m_output->buffers_pending() >= kComfortableBuffers;
}

bool AudioHost::took_from_ring_locked() {
    const bool due = (m_feed_waits == FeedWait::Room && m_ring->free_space() >= kFreeToWakeFeed) ||
                     (m_feed_waits == FeedWait::Rest && !comfortable_locked());
    if (due) m_feed_waits = FeedWait::None;
    return due;
}

bool AudioHost::find_sync_locked() {
    std::uint8_t b[2];
    for (;;) {
        if (m_ring->peek(b, 2) < 2) return false;
        bool match = false;
        if (m_stream_type == kAc3) {
            match = m_ac3_byte_swap == 1 ? (b[0] == 0x0B && b[1] == 0x77) : (b[0] == 0x77 && b[1] == 0x0B);
        } else {
            match = b[0] == 0xFF && b[1] >= 0xE0;
        }
        if (match) return true;
        m_ring->drop_one();
    }
}

bool AudioHost::assemble_frame_locked(bool at_end) {
    if (m_reconfigure) return false;
    auto* frame = reinterpret_cast<std::uint8_t*>(m_frame.data());
    const std::size_t capacity = m_frame.size() * 2;
    m_frame_type = m_stream_type;
    if (m_stream_type > kLpcm || m_stream_type < 0) {
        m_ring->clear();
        return false;
    }
    if (m_stream_type == kAc3) {
        if (!find_sync_locked()) return false;
        std::uint8_t head[6];
        if (m_ring->peek(head, 6) < 6) return false;
        const Ac3SyncInfo info = parse_ac3_sync(head, 6, m_ac3_byte_swap == 0);
        if (!info.valid) {
            m_frame_size = 64;
            m_ring->drop_one();
            return false;
        }
        m_frame_size = static_cast<std::size_t>(info.frame_bytes);
        if (m_ring->fill() < m_frame_size) return false;
        m_ring->read(frame, m_frame_size);
        if (m_ac3_byte_swap == 1) {
            for (std::size_t i = 0; i + 1 < m_frame_size; i += 2) std::swap(frame[i], frame[i + 1]);
        }
        m_frame_bytes = m_frame_size;
        m_samples = 1536;
        m_frame_rate = info.sample_rate;
        return true;
    }
    if (m_stream_type == kMpeg) {
        std::size_t total = 0;
        int frames = 0;
        MpegHeader header;
        while (frames < 3) {
            if (!find_sync_locked()) break;
            std::uint8_t head[4];
            if (m_ring->peek(head, 4) < 4) break;
            const MpegHeader h = parse_mpeg_header(head, 4);
            if (!h.valid) {
                m_frame_size = 64;
                m_ring->drop_one();
                break;
            }
            // Frames decoded in one call share one format: a following frame
            // of another layer, rate or channel mode starts the next call.
            if (frames > 0 && (h.layer != header.layer || h.sample_rate != header.sample_rate ||
                               (h.mode == 3) != (header.mode == 3)))
                break;
            m_frame_size = static_cast<std::size_t>(h.frame_bytes);
            if (m_ring->fill() < m_frame_size || total + m_frame_size > capacity) break;
            m_ring->read(frame + total, m_frame_size);
            total += m_frame_size;
            header = h;
            ++frames;
            if (h.layer != 1) break;  // only Layer I frames are short enough to gather
        }
        if (frames == 0) return false;
        m_frame_bytes = total;
        m_samples = header.layer == 1 ? 384 * frames : header.samples;
        m_frame_rate = header.sample_rate;
        return true;
    }
    if (m_source_rate != 48000) {
        m_source_rate = 48000;
        m_reconfigure = true;
    }
    // Whole output frames, so that every buffer the output plays is too.
    const std::size_t align = static_cast<std::size_t>(m_output_channels) * 2;
    m_frame_size = kLpcmFrameBytes - kLpcmFrameBytes % align;
    std::size_t take = 0;
    if (m_ring->fill() >= m_frame_size) take = m_frame_size;
    else if (at_end) take = m_ring->fill() - m_ring->fill() % align;  // the tail of the stream
    if (take == 0) return false;
    m_ring->read(frame, take);
    m_frame_bytes = take;
    m_frame_rate = 48000;
    return true;
}

bool AudioHost::decode_frame() {
    int type = kAc3;
    int samples = 0;
    int channels = 2;
    {
        std::lock_guard lock(m_lock);
        type = m_frame_type;
        samples = m_samples;
        // LPCM was fitted to the output's channels when it was fed; a decoder
        // writes the layout of the settings it holds.
        channels = type == kLpcm ? m_output_channels : m_decoder_channels;
    }
    const auto max_samples = static_cast<int>(m_pcm.size()) / channels;
    if (type == kLpcm) samples = static_cast<int>(m_frame_bytes / 2 / static_cast<std::size_t>(channels));
    samples = std::min(samples, max_samples);
    std::fill(m_pcm.begin(), m_pcm.end(), 0);
    bool failed = false;
    if (type == kLpcm) {
        std::memcpy(m_pcm.data(), m_frame.data(), static_cast<std::size_t>(samples) * channels * 2);
    } else {
        IAudioDec* decoder = type == kAc3 ? m_ac3.decoder : m_mpeg.decoder;
        if (decoder != nullptr && type == kMpeg) {
            // Layer I decodes a second and third frame only from the bytes
            // handed over: never from what an earlier frame left behind.
            const auto handed = static_cast<std::int32_t>(m_frame_bytes);
            decoder->SetParam(param_id(MpaParam::FrameBytes), &handed);
        }
        // A frame that fails to decode plays as silence of its length.
        if (decoder != nullptr && decoder->Decode(m_frame.data(), m_pcm.data()) != 0) failed = true;
    }

    std::lock_guard lock(m_lock);
    if (failed) ++m_frames_failed;
    bool rate_changed = false;
    if (m_frame_rate != 0 && m_frame_rate != m_source_rate &&
        std::find(std::begin(kDecoderRates), std::end(kDecoderRates), m_frame_rate) != std::end(kDecoderRates)) {
        m_source_rate = m_frame_rate;
        m_reconfigure = true;
        rate_changed = true;
    }
    m_pcm_new_format = rate_changed || channels != m_output_channels;
    samples = static_cast<int>(m_trim.apply(m_pcm, static_cast<std::size_t>(samples), channels));
    if (m_source_rate == 48000 && m_output_rate == 32000) {
        samples = static_cast<int>(resample_48_to_32(m_pcm.data(), static_cast<std::size_t>(samples),
                                                     static_cast<unsigned>(channels), m_pcm.data(),
                                                     m_resample_phase));
    }
    m_pcm_bytes = static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels) * 2;
    ++m_frames_decoded;
    return m_pcm_bytes != 0;
}

void AudioHost::reconfigure_output() {
    if (!m_reconfigure) return;
    // Everything queued plays at the old format first. No host lock is
    // held: this takes as long as the queued sound.
    m_output->play_out(m_drain_done);
    OutputFormat format;
    {
        std::lock_guard lock(m_lock);
        m_reconfigure = false;
        m_output_channels = output_channels_wanted();
        format.channels = m_output_channels;
        format.bits = 16;
        if (m_source_rate == 48000 && m_output_rate == 32000) {
            format.sample_rate = 32000;
            format.frames_per_buffer = 256;
        } else {
            format.sample_rate = m_source_rate;
            format.frames_per_buffer = 384;
        }
    }
    m_output->open(format);
}

void AudioHost::end_of_stream_flush() {
    const std::uint32_t changes = m_state_changes;
    m_output->play_out(m_drain_done);
    bool report = false;
    {
        std::lock_guard control(m_control_lock);
        // A pause, reset or play during the play-out: the end is looked at
        // again from the new state, or is no longer this stream's.
        if (m_state_changes != changes || m_state != PlayState::Playing) return;
        m_output->reset();
        std::lock_guard lock(m_lock);
        set_state_locked(PlayState::Stopped);
        reset_counters_locked();
        report = m_record->OnEvent != nullptr && m_record->EndOfInput != 0;
        if (report) m_record->EndOfInput = 0;
    }
    wake_all();
    if (report) m_record->OnEvent(AudioEvent::Drained);
}

bool AudioHost::finish_drain() {
    const std::uint32_t seen = m_output->wake_count();
    if (m_output->clock_mark_check() != OutputStatus::Ok) {
        // The previous mark is still to be played: every completed buffer
        // wakes this wait to look again.
        platform::wait_until(m_output->wake_key(), kIdleWaitMs, [&] {
            return m_output->wake_count() != seen || m_quit || m_state != PlayState::Playing ||
                   m_record->DrainRequest == 0;
        });
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        reset_counters_locked();
    }
    m_record->DrainRequest = 0;
    {
        // The empty look that ended the drained segment says nothing of the
        // next one: its end must be seen afresh, after its data (the request
        // is cleared first, so no later look counts it).
        std::lock_guard lock(m_lock);
        m_input_exhausted = false;
        m_stalled_looks = 0;
        ++m_look_epoch;
    }
    wake_feed();
    if (m_record->OnEvent != nullptr) m_record->OnEvent(AudioEvent::PlayedOut);
    return true;
}

bool AudioHost::wait_for_feed(std::uint32_t seen, std::uint32_t timeout_ms) {
    return m_decode_wake.wait(seen, timeout_ms, [&] {
        return m_quit || m_state != PlayState::Playing || m_input_change_pending || m_reconfigure;
    });
}

bool AudioHost::write_pcm(std::size_t& pcm_done) {
    const auto* pcm = reinterpret_cast<const std::uint8_t*>(m_pcm.data());
    while (!m_quit) {
        const std::uint32_t seen = m_output->wake_count();
        std::size_t taken = 0;
        const OutputStatus r = m_output->write(pcm + pcm_done, m_pcm_bytes - pcm_done, &taken);
        pcm_done += taken;
        if (r == OutputStatus::Ok || pcm_done >= m_pcm_bytes) return true;
        if (r != OutputStatus::NoBuffer) {
            // A broken output drops the frame, at about the pace of its sound.
            platform::wait_until(&m_state, kBrokenOutputMs,
                                 [&] { return m_quit || m_state != PlayState::Playing; });
            return true;
        }
        // Not started (a pause or a reset came), or no room until the device
        // hands back a buffer.
        if (m_state != PlayState::Playing) return false;
        platform::wait_until(m_output->wake_key(), kIdleWaitMs, [&] {
            return m_output->wake_count() != seen || m_quit || m_state != PlayState::Playing;
        });
    }
    return false;
}

void AudioHost::decode_loop(std::stop_token stop) {
    bool written = true;
    bool have_pcm = false;
    std::size_t pcm_done = 0;
    std::uint32_t pcm_epoch = 0;
    while (!m_quit && !stop.stop_requested()) {
        if (m_state != PlayState::Playing) {
            const std::uint32_t seen = m_decode_wake.value();
            if (m_state == PlayState::Stopped) {
                std::lock_guard lock(m_lock);
                reset_counters_locked();
                have_pcm = false;
                written = true;
            }
            m_decode_wake.wait(seen, kIdleWaitMs, [&] { return m_quit || m_state == PlayState::Playing; });
            continue;
        }
        run_decoder_calls();
        bool applied = false;
        bool reset_layer3 = false;
        {
            std::lock_guard lock(m_lock);
            // PCM of a stream that a reset ended is not played into the next one.
            if (m_ring_epoch != pcm_epoch) {
                have_pcm = false;
                written = true;
                pcm_epoch = m_ring_epoch;
            }
            applied = apply_input_change_locked();
            reset_layer3 = applied && m_stream_type == kMpeg;
        }
        if (applied) wake_feed();
        // Once it has seen a Layer III frame the MPEG decoder takes every frame
        // as Layer III, and its bit reservoir holds the old stream's data: the
        // next stream starts from a clean Layer III state.
        if (reset_layer3 && m_mpeg.decoder != nullptr) m_mpeg.decoder->SetParam(param_id(MpaParam::Layer3Reset), nullptr);

        // Frames until one makes sound; when the ring has too little, the feed
        // thread's input (or a change of state) wakes this thread.
        bool at_end = false;
        std::uint32_t input_seen = 0;
        if (written) {
            for (;;) {
                run_decoder_calls();
                bool got = false;
                bool feed_due = false;
                bool low = false;
                bool needs_input = false;
                {
                    std::lock_guard lock(m_lock);
                    input_seen = m_decode_wake.value();
                    got = assemble_frame_locked(input_ended());
                    feed_due = took_from_ring_locked();
                    low = input_low_locked();
                    needs_input = m_ring->fill() < m_frame_size;
                    pcm_epoch = m_ring_epoch;
                }
                if (feed_due) wake_feed();
                have_pcm = got && decode_frame();
                pcm_done = 0;
                if (have_pcm || m_input_change_pending || m_reconfigure || m_state != PlayState::Playing || m_quit)
                    break;
                if (got || !needs_input) continue;  // a silent frame, or bytes stepped over: look again
                if (low && (m_record->EndOfInput != 0 || m_record->DrainRequest != 0)) {
                    at_end = true;
                    break;
                }
                wait_for_feed(input_seen, kIdleWaitMs);
            }
        }
        // PCM decoded in the old format goes out before the output changes;
        // PCM in the new rate or layout waits for the change.
        bool pcm_new_format = false;
        {
            std::lock_guard lock(m_lock);
            pcm_new_format = m_pcm_new_format;
        }
        if (!have_pcm || pcm_new_format) reconfigure_output();
        if (have_pcm) {
            written = write_pcm(pcm_done);
            if (written) have_pcm = false;
            continue;
        }
        if (!at_end) continue;

        // The ring holds less than a frame and the splitter has signalled the
        // end of its input or a drain.
        bool ended = false;
        {
            std::lock_guard lock(m_lock);
            ended = input_ended();
        }
        if (!ended) {
            // The feed thread's next look (or what it brings) wakes this wait.
            wait_for_feed(input_seen, kIdleWaitMs);
            continue;
        }
        const bool end_of_input = m_record->EndOfInput != 0;
        const bool drain = m_record->DrainRequest != 0;
        if (end_of_input) end_of_stream_flush();
        if (drain) finish_drain();
    }
}

}  // namespace sonora
