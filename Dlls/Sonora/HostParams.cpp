#include <algorithm>

#include "AudioHost.h"
#include "Sonora.h"

// Parameters of the audio host (AudioParam ids).
namespace sonora {
namespace {

// Ids the host accepts and does nothing with.
constexpr std::int32_t kIgnored7 = 7;
constexpr std::int32_t kIgnored16 = 16;

// The AC-3 decoder's setting a pass-through id stands for.
Ac3Param ac3_setting(std::int32_t id) {
    return static_cast<Ac3Param>(id - kAc3PassthroughFirst + param_id(Ac3Param::CompressionMode));
}

}  // namespace

orvex::ResultCode AudioHost::set_param(std::int32_t id, const std::int32_t* value) {
    const bool value_ignored = id == kIgnored7 || id == kIgnored16 || id == AudioParam::ReopenCodec;
    if (value == nullptr && !value_ignored) return kUnknownParam;
    orvex::ResultCode result = 0;
    {
        // Decoder settings are queued: the decode thread hands them over
        // before its next decode (it alone calls the decoders).
        std::lock_guard lock(m_lock);
        switch (id) {
        case AudioParam::InputForm: m_pending_form = *value; break;
        case AudioParam::StreamType: m_pending_type = *value; break;
        case AudioParam::StreamNumber: m_pending_number = *value; break;
        case AudioParam::Ac3ByteSwap: m_ac3_byte_swap = *value; break;
        case kIgnored7:
        case kIgnored16: break;
        case AudioParam::Ac3Compression: case AudioParam::Ac3Scale1: case AudioParam::Ac3Scale2:
        case AudioParam::Ac3Scale3: case AudioParam::Ac3StereoDownmix: case AudioParam::Ac3DualMono:
            m_ac3_settings[static_cast<std::size_t>(id - kAc3PassthroughFirst)] = *value;
            queue_ac3_locked(ac3_setting(id), *value);
            break;
        case AudioParam::Ac3StereoMode:
            if (m_output_mode == 2) {
                m_ac3_stereo_mode = *value;
                queue_ac3_locked(Ac3Param::OutputMode, *value == 1 ? 0 : 2);
            }
            break;
        case AudioParam::OutputMode: {
            const std::int32_t mode = *value;
            if (mode < 1 || mode > 7) break;
            m_output_mode = mode;
            queue_ac3_locked(Ac3Param::OutputMode, (mode == 2 && m_ac3_stereo_mode == 1) ? 0 : mode);
            queue_mpeg_locked(MpaParam::OutputMode, mode);
            if (output_channels_wanted() != m_output_channels) m_reconfigure = true;
            queue_channel_map_locked(true, mode);
            queue_channel_map_locked(false, mode);
            break;
        }
        case AudioParam::ExtraChannel:
            m_extra_channel = *value;
            if (output_channels_wanted() != m_output_channels) m_reconfigure = true;
            queue_ac3_locked(Ac3Param::Lfe, *value);
            queue_mpeg_locked(MpaParam::ExtraChannel, *value);
            break;
        case AudioParam::ReopenCodec: m_reopen_codec = true; break;
        case AudioParam::TrimStart: m_trim.set_start(static_cast<std::uint32_t>(std::max(*value, 0))); break;
        case AudioParam::TrimEnd: m_trim.set_end(static_cast<std::uint32_t>(std::max(*value, 0))); break;
        default: result = kUnknownParam; break;
        }
        m_input_change_pending = m_stream_number != m_pending_number || m_stream_type != m_pending_type ||
                                 m_input_form != m_pending_form;
    }
    // An input change or a reconfigure is for the threads to carry out (and
    // a change taken back lets the feed thread go on).
    wake_feed();
    m_decode_wake.wake();
    return result;
}

orvex::ResultCode AudioHost::get_param(std::int32_t id, std::int32_t* out) {
    if (id == 0) return 0;
    if (out == nullptr) return kUnknownParam;
    std::lock_guard lock(m_lock);
    switch (id) {
    case AudioParam::FramesDecoded: *out = static_cast<std::int32_t>(m_frames_decoded); return 0;
    case AudioParam::OutputBacklog:
        out[0] = m_ring ? static_cast<std::int32_t>(m_ring->fill()) : 0;
        out[1] = m_output ? m_output->buffers_pending() : 0;
        return 0;
    case AudioParam::Ac3Compression: case AudioParam::Ac3Scale1: case AudioParam::Ac3Scale2:
    case AudioParam::Ac3Scale3: case AudioParam::Ac3StereoDownmix: case AudioParam::Ac3DualMono:
        // As the AC-3 decoder holds it once the decode thread has handed it
        // over (and read it back); until then, as it was set.
        *out = m_ac3_settings[static_cast<std::size_t>(id - kAc3PassthroughFirst)];
        return 0;
    case AudioParam::OutputMode: *out = m_output_mode; return 0;
    case AudioParam::ExtraChannel: *out = m_extra_channel; return 0;
    default: return kUnknownParam;
    }
}

}  // namespace sonora
