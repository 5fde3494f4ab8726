#include "AudioHost.h"

#include "DebugLog.h"
#include "Sonora.h"

namespace sonora {

const std::int32_t kChannelMapTable[8][6] = {
    {0, 3, 1, 4, 5, 2}, {2, 0, 3, 4, 5, 1}, {0, 3, 1, 4, 5, 2}, {0, 1, 2, 4, 5, 3},
    {0, 4, 1, 2, 5, 3}, {0, 1, 2, 3, 5, 4}, {0, 5, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5},
};

namespace {
constexpr std::size_t kRingBytes = 65536;
constexpr std::size_t kFrameBufferBytes = 24576;
constexpr std::size_t kPcmSamples = 8 * 1536;  // 8 channels of one AC-3 frame
constexpr std::size_t kPacketBytes = 6 + 65535;
}  // namespace

AudioHost::AudioHost(platform::MessageTarget* owner, AudioInterface* record) : m_record(record) {
    // The threads pull data through the splitter's callbacks: without them
    // there is nothing to play from.
    if (m_record == nullptr || m_record->ReadData == nullptr || m_record->PeekData == nullptr) {
        m_status = kFailed;
        return;
    }
    m_owner = owner;
    if (!open_codecs()) {
        m_status = kCodecOpenFailed;
        return;
    }
    apply_decoder_settings();

    // 48 kHz material is thinned to 32 kHz only when the device cannot take 48 kHz.
    if (!WaveOutRenderer::probe(2, 16, 48000) && WaveOutRenderer::probe(2, 16, 32000)) m_output_rate = 32000;
    m_source_rate = 48000;
    m_output = std::make_unique<WaveOutRenderer>(m_record);
    OutputFormat format;
    format.channels = m_output_channels;
    if (m_output_rate == 32000) {
        format.sample_rate = 32000;
        format.frames_per_buffer = 256;
    }
    if (m_output->open(format) != OutputStatus::Ok) {
        m_status = kOutputFailed;
        return;
    }
    m_ring = std::make_unique<ByteRing>(kRingBytes);
    if (!m_ring->ok()) {
        m_status = kRingFailed;
        return;
    }
    m_packet.resize(kPacketBytes);
    m_frame.resize(kFrameBufferBytes / 2);
    m_pcm.resize(kPcmSamples);
    m_decode_thread = std::make_unique<platform::Thread>(
        "sonora-decode", [this](std::stop_token stop) { decode_loop(stop); }, true);
    m_feed_thread = std::make_unique<platform::Thread>(
        "sonora-feed", [this](std::stop_token stop) { feed_loop(stop); }, true);
    m_state = PlayState::Open;
    reset_counters();
    m_status = 0;
}

AudioHost::~AudioHost() {
    stop_threads();
    m_ring.reset();
    m_output.reset();
    close_codecs();
    m_state = PlayState::Closed;
}

void AudioHost::stop_threads() {
    m_quit = true;
    const PlayState state = m_state;
    if (state == PlayState::Playing || state == PlayState::Paused) reset();
    // Threads never resumed end without running; the others see the quit
    // flag within one wait.
    m_run.set();
    m_decode_thread.reset();
    m_feed_thread.reset();
}

void AudioHost::resume_threads_locked() {
    if (m_decode_thread) m_decode_thread->resume();
    if (m_feed_thread) m_feed_thread->resume();
}

void AudioHost::load_codec(Codec& codec, const char* file_name) {
    codec.library = platform::Library::load(file_name);
    if (!codec.library) codec.library = platform::Library::load(platform::program_folder() + "/" + file_name);
    if (!codec.library) return;
    auto create = codec.library->function<AudioDecCreateFn>("AUDIODEC_Create");
    codec.destroy = codec.library->function<AudioDecDestroyFn>("AUDIODEC_Destroy");
    IAudioDec* decoder = nullptr;
    if (create == nullptr || create(&decoder) != 0 || decoder == nullptr) {
        codec = Codec{};
        return;
    }
    // A decoder that reports a fault is not used: its streams play as silence.
    if (decoder->GetStatus() != 0) {
        if (codec.destroy != nullptr) codec.destroy(decoder);
        codec = Codec{};
        return;
    }
    codec.decoder = decoder;
}

bool AudioHost::open_codecs() {
    std::lock_guard codec_lock(m_codec_lock);
    for (Codec* codec : {&m_ac3, &m_mpeg}) {
        if (codec->decoder != nullptr && codec->destroy != nullptr) codec->destroy(codec->decoder);
        *codec = Codec{};
    }
    load_codec(m_ac3, "CHORUS.DLL");
    load_codec(m_mpeg, "LAYERDEC.DLL");
    // A missing library leaves its decoder absent without failing.
    return true;
}

void AudioHost::close_codecs() {
    std::lock_guard codec_lock(m_codec_lock);
    for (Codec* codec : {&m_ac3, &m_mpeg}) {
        if (codec->decoder != nullptr && codec->destroy != nullptr) codec->destroy(codec->decoder);
        *codec = Codec{};
    }
}

void AudioHost::send_ac3(std::int32_t id, const void* value) {
    std::lock_guard codec_lock(m_codec_lock);
    if (m_ac3.decoder != nullptr) m_ac3.decoder->SetParam(id, value);
}

void AudioHost::send_mpeg(std::int32_t id, const void* value) {
    std::lock_guard codec_lock(m_codec_lock);
    if (m_mpeg.decoder != nullptr) m_mpeg.decoder->SetParam(id, value);
}

int AudioHost::output_channels_wanted() const {
    // Both decoders take the extra channel as a flag (one LFE position), so
    // any non-zero value adds exactly one channel.
    return kOutputChannelTable[m_output_mode] + (m_extra_channel != 0 ? 1 : 0);
}

void AudioHost::apply_decoder_settings() {
    std::lock_guard lock(m_lock);
    const std::int32_t ac3_mode = (m_output_mode == 2 && m_ac3_stereo_mode == 1) ? 0 : m_output_mode;
    const std::int32_t mode = m_output_mode;
    const std::int32_t extra = m_extra_channel;
    const std::int32_t zero = 0;
    send_ac3(8, &ac3_mode);
    send_ac3(9, &extra);
    send_ac3(1, &m_ac3_settings[0]);
    send_ac3(6, &m_ac3_settings[5]);
    send_ac3(2, &m_ac3_settings[1]);
    send_ac3(3, &m_ac3_settings[2]);
    send_ac3(4, &m_ac3_settings[3]);
    send_ac3(5, &m_ac3_settings[4]);
    send_ac3(7, &zero);
    send_ac3(10, kChannelMapTable[m_output_mode]);
    send_mpeg(9, &extra);
    send_mpeg(8, &mode);
    send_mpeg(10, kChannelMapTable[m_output_mode]);
    m_output_channels = output_channels_wanted();
}

orvex::ResultCode AudioHost::play() {
    std::lock_guard lock(m_lock);
    switch (m_state.load()) {
    case PlayState::Closed: return kWrongState;
    case PlayState::Playing: return 0;
    case PlayState::Open:
        m_output->start();
        resume_threads_locked();
        break;
    case PlayState::Paused: m_output->start(); break;
    case PlayState::Stopped:
        // Fresh decoders for the next stream; a running decode finishes
        // first (the codec lock).
        if (open_codecs()) {
            apply_decoder_settings();
        } else {
            DebugLog("CAudioDecoder").line("OpenCodec() fail!");
            m_status = kCodecOpenFailed;
        }
        if (m_reopen_codec) {
            const std::int32_t four = 4;
            send_mpeg(12, &four);
            m_reopen_codec = false;
        }
        reset_counters();
        m_output->start();
        break;
    }
    m_run.set();
    m_state = PlayState::Playing;
    return 0;
}

orvex::ResultCode AudioHost::pause() {
    std::lock_guard lock(m_lock);
    switch (m_state.load()) {
    case PlayState::Closed: return kWrongState;
    case PlayState::Open:
        m_output->pause();
        resume_threads_locked();
        m_state = PlayState::Paused;
        break;
    case PlayState::Playing:
        m_output->pause();
        m_state = PlayState::Paused;
        m_run.reset();
        break;
    case PlayState::Paused:
    case PlayState::Stopped: break;
    }
    return 0;
}

orvex::ResultCode AudioHost::reset() {
    std::lock_guard lock(m_lock);
    switch (m_state.load()) {
    case PlayState::Closed: return kWrongState;
    case PlayState::Open:
        m_output->reset();
        m_state = PlayState::Stopped;
        resume_threads_locked();
        break;
    case PlayState::Playing:
        m_output->reset();
        m_state = PlayState::Stopped;
        m_run.reset();
        break;
    case PlayState::Paused:
        m_output->reset();
        m_state = PlayState::Stopped;
        break;
    case PlayState::Stopped: break;
    }
    return 0;
}

}  // namespace sonora
