#include <algorithm>
#include <cstring>

#include "AudioHost.h"
#include "Parsers.h"
#include "Resample.h"

// The decode thread: cuts frames out of the input ring, decodes them (or
// takes LPCM as it is), follows the stream's sample rate, writes the PCM to
// the output and handles the end of input and drain requests.
namespace sonora {
namespace {
constexpr std::size_t kLpcmFrameBytes = 6144;
constexpr int kDecoderRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
// Passes (1 ms apart) that the end of input waits for the feed thread to
// find the splitter's ring empty; bytes that never form a packet end it.
constexpr int kMaxLowPasses = 100;
}  // namespace

void AudioHost::reset_counters() {
    std::lock_guard lock(m_lock);
    m_frames_decoded = 0;
    m_frames_failed = 0;
    m_frame_size = 64;
    m_last_pts_ms = 0;
    const PlayState state = m_state;
    if (state == PlayState::Open || state == PlayState::Stopped) {
        m_ring->clear();
        m_pending.clear();
        m_pending_at = 0;
        m_lpcm.reset();
        m_input_exhausted = false;
    }
}

void AudioHost::apply_input_change_locked() {
    if (!m_input_change_pending || m_ring->fill() >= m_frame_size) return;
    m_input_change_pending = false;
    m_ring->clear();
    m_pending.clear();
    m_pending_at = 0;
    m_lpcm.reset();
    m_input_form = m_pending_form;
    m_stream_type = m_pending_type;
    m_stream_number = m_pending_number;
    // Once it has seen a Layer III frame the MPEG decoder takes every frame
    // as Layer III, and its bit reservoir holds the old stream's data: the
    // next stream starts from a clean Layer III state.
    if (m_stream_type == kMpeg) send_mpeg(kMpegLayer3Reset, nullptr);
}

bool AudioHost::input_ended() const {
    return m_input_exhausted && m_pending.empty();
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
    std::unique_lock lock(m_lock);
    const int type = m_frame_type;
    int samples = m_samples;
    // LPCM was fitted to the output's channels when it was fed; a decoder
    // writes the layout of the settings it holds, which are those of the
    // wanted count (they change together, under the host lock).
    const int channels = type == kLpcm ? m_output_channels : output_channels_wanted();
    const auto max_samples = static_cast<int>(m_pcm.size()) / channels;
    if (type == kLpcm) samples = static_cast<int>(m_frame_bytes / 2 / static_cast<std::size_t>(channels));
    samples = std::min(samples, max_samples);
    std::fill(m_pcm.begin(), m_pcm.end(), 0);
    bool failed = false;
    if (type == kLpcm) {
        lock.unlock();
        std::memcpy(m_pcm.data(), m_frame.data(), static_cast<std::size_t>(samples) * channels * 2);
    } else {
        // The codec lock keeps the library loaded for the whole decode. It is
        // taken before the host lock is let go, so no setting changes between
        // reading the channel count and the decode.
        std::lock_guard codec_lock(m_codec_lock);
        lock.unlock();
        IAudioDec* decoder = type == kAc3 ? m_ac3.decoder : m_mpeg.decoder;
        if (decoder != nullptr && type == kMpeg) {
            // Layer I decodes a second and third frame only from the bytes
            // handed over: never from what an earlier frame left behind.
            const auto handed = static_cast<std::int32_t>(m_frame_bytes);
            decoder->SetParam(kMpegFrameBytes, &handed);
        }
        // A frame that fails to decode plays as silence of its length.
        if (decoder != nullptr && decoder->Decode(m_frame.data(), m_pcm.data()) != 0) failed = true;
    }

    lock.lock();
    if (failed) ++m_frames_failed;
    bool rate_changed = false;
    if (m_frame_rate != 0 && m_frame_rate != m_source_rate &&
        std::find(std::begin(kDecoderRates), std::end(kDecoderRates), m_frame_rate) != std::end(kDecoderRates)) {
        m_source_rate = m_frame_rate;
        m_reconfigure = true;
        rate_changed = true;
    }
    m_pcm_new_format = rate_changed || channels != m_output_channels;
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
    // Everything queued plays at the old format first. The host lock is not
    // held: this takes as long as the queued sound.
    m_output->play_out(m_drain_done);
    std::lock_guard lock(m_lock);
    m_reconfigure = false;
    m_output_channels = output_channels_wanted();
    OutputFormat format;
    format.channels = m_output_channels;
    format.bits = 16;
    if (m_source_rate == 48000 && m_output_rate == 32000) {
        format.sample_rate = 32000;
        format.frames_per_buffer = 256;
    } else {
        format.sample_rate = m_source_rate;
        format.frames_per_buffer = 384;
    }
    m_output->open(format);
}

void AudioHost::end_of_stream_flush() {
    m_output->play_out(m_drain_done);
    std::lock_guard lock(m_lock);
    m_output->reset();
    m_state = PlayState::Stopped;
    m_run.reset();
    reset_counters();
    if (m_record->OnEvent != nullptr && m_record->EndOfInput != 0) {
        m_record->EndOfInput = 0;
        m_record->OnEvent(0);
    }
}

void AudioHost::decode_loop(std::stop_token stop) {
    bool written = true;
    bool have_pcm = false;
    int low_passes = 0;
    std::size_t pcm_done = 0;
    while (!m_quit && !stop.stop_requested()) {
        if (m_state == PlayState::Stopped) {
            reset_counters();
            have_pcm = false;
            written = true;
        }
        if (!m_run.wait(500)) {
            platform::sleep_ms(10);
            continue;
        }
        if (m_quit) break;
        {
            std::lock_guard lock(m_lock);
            apply_input_change_locked();
        }
        if (written) {
            while (!m_quit) {
                bool got = false;
                {
                    std::lock_guard lock(m_lock);
                    got = assemble_frame_locked(input_ended());
                }
                have_pcm = got && decode_frame();
                pcm_done = 0;
                if (have_pcm || m_input_change_pending || m_reconfigure || m_record->EndOfInput != 0 ||
                    m_record->DrainRequest != 0 || m_state != PlayState::Playing)
                    break;
                platform::sleep_ms(10);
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
            while (!m_quit) {
                std::size_t taken = 0;
                const auto* pcm = reinterpret_cast<const std::uint8_t*>(m_pcm.data());
                const OutputStatus r = m_output->write(pcm + pcm_done, m_pcm_bytes - pcm_done, &taken);
                pcm_done += taken;
                if (r == OutputStatus::Ok || pcm_done >= m_pcm_bytes) {
                    written = true;
                } else if (r == OutputStatus::NoBuffer) {
                    written = false;  // not started or no room yet: the rest goes later
                } else {
                    platform::sleep_ms(30);  // a broken output drops the frame
                    written = true;
                }
                if (written || m_state != PlayState::Playing) break;
                platform::sleep_ms(10);
            }
            if (written) have_pcm = false;
        }

        bool low = false;
        bool exhausted = false;
        {
            std::lock_guard lock(m_lock);
            low = m_ring->fill() < m_frame_size && (m_input_short || m_input_empty) && m_pending.empty();
            exhausted = input_ended();
            // The LPCM tail shorter than a frame is still to be played.
            if (m_stream_type == kLpcm && exhausted && m_ring->fill() >= static_cast<std::size_t>(m_output_channels) * 2)
                low = false;
        }
        if (!low || !written) continue;
        const bool end_of_input = m_record->EndOfInput != 0;
        const bool drain = m_record->DrainRequest != 0;
        if (!exhausted && (end_of_input || drain)) {
            if (++low_passes <= kMaxLowPasses) {
                platform::sleep_ms(1);
                continue;
            }
        }
        low_passes = 0;
        if (end_of_input) end_of_stream_flush();
        if (drain) {
            if (m_output->clock_mark_check() != OutputStatus::Ok) continue;
            platform::sleep_ms(5);
            reset_counters();
            m_record->DrainRequest = 0;
            {
                // The empty look that ended the drained segment says nothing
                // of the next one: its end must be seen afresh, after its data
                // (the request is cleared first, so no later look counts it).
                std::lock_guard lock(m_lock);
                m_input_exhausted = false;
            }
            if (m_record->OnEvent != nullptr) m_record->OnEvent(4);
        }
    }
}

}  // namespace sonora
