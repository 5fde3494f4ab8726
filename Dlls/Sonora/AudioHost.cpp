/*
 * Builds the playback host, takes it down, and moves it between its play states. The constructor
 * opens the decoders, the output, the ring and two threads that stay suspended until play, pause
 * or reset first leaves Open. Decoder settings are queued under the host lock, and
 * run_decoder_calls later hands them over without it, on the decode thread once that runs. play,
 * pause and reset each act on the output first, then record the new state under the host lock, and
 * wake the waiting threads last.
 */
#include "AudioHost.h"

#include <algorithm>

#include "DebugLog.h"
#include "Sonora.h"

namespace sonora {

// Indexed by output mode, which must be 0 to 7; each row holds every position from 0 to 5 once.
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

// Each early return leaves the state Closed, so play, pause and reset answer kWrongState while
// status() tells the cause; the destructor still runs and must cope with members that were not
// made.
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
    {
        std::lock_guard lock(m_lock);
        queue_decoder_settings_locked();
        m_output_channels = output_channels_wanted();
    }
    run_decoder_calls();  // no thread runs yet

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
    {
        std::lock_guard lock(m_lock);
        // The state must be Open before the counters are reset: reset_counters_locked empties the
        // ring and advances the epochs only in Open or Stopped.
        m_state = PlayState::Open;
        reset_counters_locked();
    }
    m_status = 0;
}

// The threads use the ring, the output and the decoders, so they have to be gone before any of
// these is freed.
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
    // flag at once.
    wake_all();
    m_decode_thread.reset();
    m_feed_thread.reset();
}

void AudioHost::resume_threads_locked() {
    if (m_decode_thread) m_decode_thread->resume();
    if (m_feed_thread) m_feed_thread->resume();
}

// The counter shows what the state alone hides: a pause and a play during end_of_stream_flush's
// play-out leave the state at Playing but add 2, so the flush stands back.
void AudioHost::set_state_locked(PlayState state) {
    m_state = state;
    ++m_state_changes;
}

void AudioHost::wake_feed() {
    m_feed_wake.wake();
    // It may be waiting for the splitter's data, on the splitter's key, or
    // resting on the output's.
    if (m_record != nullptr) platform::signal(&m_record->EndOfInput);
    if (m_output) platform::signal(m_output->wake_key());
}

void AudioHost::wake_all() {
    wake_feed();
    m_decode_wake.wake();
    // The decode thread's waits on the output and its pause after a broken
    // output re-check the state too.
    platform::signal(&m_state);
    if (m_output) platform::signal(m_output->wake_key());
}

// Expects an emptied codec; every failure leaves it empty with a null decoder, which decode_frame
// answers with zeroed PCM.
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
        // destroy is code inside the library, so it runs before the assignment lets the library
        // go.
        if (codec.destroy != nullptr) codec.destroy(decoder);
        codec = Codec{};
        return;
    }
    codec.decoder = decoder;
}

bool AudioHost::open_codecs() {
    close_codecs();
    load_codec(m_ac3, "CHORUS.DLL");
    load_codec(m_mpeg, "LAYERDEC.DLL");
    // A missing library leaves its decoder absent without failing.
    return true;
}

void AudioHost::close_codecs() {
    for (Codec* codec : {&m_ac3, &m_mpeg}) {
        if (codec->decoder != nullptr && codec->destroy != nullptr) codec->destroy(codec->decoder);
        *codec = Codec{};
    }
}

// The value lands in the first of six slots and the rest stay zero. Settings from CompressionMode
// to DualMonoSelect also advance the change count, by which run_decoder_calls tells that its
// read-back has gone stale.
void AudioHost::queue_ac3_locked(Ac3Param id, std::int32_t value) {
    m_decoder_calls.push_back({true, param_id(id), {value}});
    if (param_id(id) >= param_id(Ac3Param::CompressionMode) && param_id(id) <= param_id(Ac3Param::DualMonoSelect))
        ++m_ac3_settings_changes;
    m_decoder_work = true;
}

void AudioHost::queue_mpeg_locked(MpaParam id, std::int32_t value) {
    m_decoder_calls.push_back({false, param_id(id), {value}});
    m_decoder_work = true;
}

void AudioHost::queue_channel_map_locked(bool ac3, int mode) {
    static_assert(param_id(Ac3Param::ChannelMap) == param_id(MpaParam::ChannelMap));
    DecoderCall call{ac3, param_id(Ac3Param::ChannelMap), {}};
    std::copy(std::begin(kChannelMapTable[mode]), std::end(kChannelMapTable[mode]), call.value.begin());
    m_decoder_calls.push_back(call);
    m_decoder_work = true;
}

int AudioHost::output_channels_wanted() const {
    // Both decoders take the extra channel as a flag (one LFE position), so
    // any non-zero value adds exactly one channel.
    return kOutputChannelTable[m_output_mode] + (m_extra_channel != 0 ? 1 : 0);
}

void AudioHost::queue_decoder_settings_locked() {
    // With the defaults, mode 2 and stereo mode 1, the AC-3 decoder is sent 0 while the MPEG
    // decoder gets 2. The AC-3 map below still uses m_output_mode, which makes no difference since
    // rows 0 and 2 are the same.
    const std::int32_t ac3_mode = (m_output_mode == 2 && m_ac3_stereo_mode == 1) ? 0 : m_output_mode;
    queue_ac3_locked(Ac3Param::OutputMode, ac3_mode);
    queue_ac3_locked(Ac3Param::Lfe, m_extra_channel);
    queue_ac3_locked(Ac3Param::CompressionMode, m_ac3_settings[0]);
    queue_ac3_locked(Ac3Param::DualMonoSelect, m_ac3_settings[5]);
    queue_ac3_locked(Ac3Param::Scale1, m_ac3_settings[1]);
    queue_ac3_locked(Ac3Param::Scale2, m_ac3_settings[2]);
    queue_ac3_locked(Ac3Param::Scale3, m_ac3_settings[3]);
    queue_ac3_locked(Ac3Param::StereoDownmix, m_ac3_settings[4]);
    queue_ac3_locked(Ac3Param::Reserved7, 0);
    queue_channel_map_locked(true, m_output_mode);
    queue_mpeg_locked(MpaParam::ExtraChannel, m_extra_channel);
    queue_mpeg_locked(MpaParam::OutputMode, m_output_mode);
    queue_channel_map_locked(false, m_output_mode);
}

void AudioHost::run_decoder_calls() {
    if (!m_decoder_work) return;
    std::vector<DecoderCall> calls;
    bool reload = false;
    bool reset_mpeg = false;
    std::uint32_t ac3_changes = 0;
    {
        // Emptying the queue and clearing the flag under one lock means a setting queued after the
        // swap raises the flag again and waits for the next call instead of being lost.
        std::lock_guard lock(m_lock);
        calls.swap(m_decoder_calls);
        reload = m_reload_codecs;
        reset_mpeg = m_reset_mpeg_on_reload;
        m_reload_codecs = m_reset_mpeg_on_reload = false;
        ac3_changes = m_ac3_settings_changes;
        // The settings after these calls: the layout the decoders write.
        m_decoder_channels = output_channels_wanted();
        m_decoder_work = false;
    }
    // Only this thread calls the decoders, so no lock is held here.
    if (reload && !open_codecs()) {
        DebugLog("CAudioDecoder").line("OpenCodec() fail!");
        m_status = kCodecOpenFailed;
    }
    bool ac3_settings = reload;
    for (const DecoderCall& call : calls) {
        Codec& codec = call.ac3 ? m_ac3 : m_mpeg;
        if (codec.decoder != nullptr) codec.decoder->SetParam(call.id, call.value.data());
        if (call.ac3 && call.id >= param_id(Ac3Param::CompressionMode) && call.id <= param_id(Ac3Param::DualMonoSelect))
            ac3_settings = true;
    }
    if (reset_mpeg && m_mpeg.decoder != nullptr) {
        const std::int32_t four = 4;
        m_mpeg.decoder->SetParam(param_id(MpaParam::Layer3Reset), &four);
    }
    if (!ac3_settings || m_ac3.decoder == nullptr) return;
    // GetParam answers settings 1..6 (CompressionMode .. DualMonoSelect) as
    // the decoder holds them.
    std::array<std::int32_t, 6> held{};
    {
        std::lock_guard lock(m_lock);
        std::copy(m_ac3_settings.begin(), m_ac3_settings.begin() + 6, held.begin());
    }
    for (std::size_t i = 0; i < held.size(); ++i) m_ac3.decoder->GetParam(param_id(Ac3Param::CompressionMode) + static_cast<std::int32_t>(i), &held[i]);
    std::lock_guard lock(m_lock);
    // A setting queued since the batch was taken, say a count of 7 against the 6 noted, is newer
    // than what was read: the read-back is dropped, and the queued call brings another one.
    if (m_ac3_settings_changes == ac3_changes) std::copy(held.begin(), held.end(), m_ac3_settings.begin());
}

orvex::ResultCode AudioHost::play() {
    std::lock_guard control(m_control_lock);
    const PlayState state = m_state;
    if (state == PlayState::Closed) return kWrongState;
    if (state == PlayState::Playing) return 0;
    if (state == PlayState::Stopped) {
        std::lock_guard lock(m_lock);
        // Fresh decoders for the next stream, with the settings; the decode
        // thread makes them between two decodes.
        m_reload_codecs = true;
        m_reset_mpeg_on_reload = m_reopen_codec;
        m_reopen_codec = false;
        m_decoder_calls.clear();
        queue_decoder_settings_locked();
        m_output_channels = output_channels_wanted();
        // This has to happen while the state is still Stopped, or the ring would keep the old
        // stream's bytes.
        reset_counters_locked();
    }
    // The output starts before the state says Playing: write_pcm takes a refusal while Playing for
    // a full output and would wait for a buffer.
    m_output->start();
    {
        std::lock_guard lock(m_lock);
        if (state == PlayState::Open) resume_threads_locked();
        set_state_locked(PlayState::Playing);
    }
    wake_all();
    return 0;
}

// Sound already decoded survives a pause: if the output took 4096 of 6144 bytes, decode_loop keeps
// the PCM and its position and writes the other 2048 after play.
orvex::ResultCode AudioHost::pause() {
    std::lock_guard control(m_control_lock);
    const PlayState state = m_state;
    switch (state) {
    case PlayState::Closed: return kWrongState;
    case PlayState::Open:
    case PlayState::Playing: {
        m_output->pause();
        std::lock_guard lock(m_lock);
        if (state == PlayState::Open) resume_threads_locked();
        set_state_locked(PlayState::Paused);
        break;
    }
    case PlayState::Paused:
    case PlayState::Stopped: return 0;
    }
    wake_all();
    return 0;
}

// Stops the output and marks the state, but leaves the ring alone: the decode thread empties it on
// seeing Stopped, and play does so too in case it comes first.
orvex::ResultCode AudioHost::reset() {
    // The lock is not recursive, so a caller must not hold it already; end_of_stream_flush, which
    // does, resets the output itself.
    std::lock_guard control(m_control_lock);
    const PlayState state = m_state;
    switch (state) {
    case PlayState::Closed: return kWrongState;
    case PlayState::Open:
    case PlayState::Playing:
    case PlayState::Paused: {
        m_output->reset();
        std::lock_guard lock(m_lock);
        set_state_locked(PlayState::Stopped);
        if (state == PlayState::Open) resume_threads_locked();
        break;
    }
    case PlayState::Stopped: return 0;
    }
    wake_all();
    return 0;
}

}  // namespace sonora
