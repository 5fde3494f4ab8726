#include "AudioHost.h"
#include "Sonora.h"

// Parameters of the audio host (AudioParam ids).
namespace sonora {

orvex::ResultCode AudioHost::set_param(std::int32_t id, const std::int32_t* value) {
    const bool value_ignored = id == 7 || id == 16 || id == AudioParam::ReopenCodec;
    if (value == nullptr && !value_ignored) return kUnknownParam;
    std::lock_guard lock(m_lock);
    orvex::ResultCode result = 0;
    switch (id) {
    case AudioParam::InputForm: m_pending_form = *value; break;
    case AudioParam::StreamType: m_pending_type = *value; break;
    case AudioParam::StreamNumber: m_pending_number = *value; break;
    case AudioParam::Ac3ByteSwap: m_ac3_byte_swap = *value; break;
    case 7:
    case 16: break;
    case 8: case 9: case 10: case 11: case 12: case 13: {
        const std::int32_t v = *value;
        m_ac3_settings[static_cast<std::size_t>(id - 8)] = v;
        send_ac3(id - 7, &v);
        break;
    }
    case AudioParam::Ac3StereoMode:
        if (m_output_mode == 2) {
            m_ac3_stereo_mode = *value;
            const std::int32_t ac3_mode = *value == 1 ? 0 : 2;
            send_ac3(8, &ac3_mode);
        }
        break;
    case AudioParam::OutputMode: {
        const std::int32_t mode = *value;
        if (mode < 1 || mode > 7) break;
        m_output_mode = mode;
        const std::int32_t ac3_mode = (mode == 2 && m_ac3_stereo_mode == 1) ? 0 : mode;
        send_ac3(8, &ac3_mode);
        send_mpeg(8, &mode);
        if (output_channels_wanted() != m_output_channels) m_reconfigure = true;
        send_ac3(10, kChannelMapTable[mode]);
        send_mpeg(10, kChannelMapTable[mode]);
        break;
    }
    case AudioParam::ExtraChannel: {
        const std::int32_t extra = *value;
        m_extra_channel = extra;
        if (output_channels_wanted() != m_output_channels) m_reconfigure = true;
        send_ac3(9, &extra);
        send_mpeg(9, &extra);
        break;
    }
    case AudioParam::ReopenCodec: m_reopen_codec = true; break;
    default: result = kUnknownParam; break;
    }
    m_input_change_pending = m_stream_number != m_pending_number || m_stream_type != m_pending_type ||
                             m_input_form != m_pending_form;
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
    case 8: case 9: case 10: case 11: case 12: case 13: {
        std::int32_t& stored = m_ac3_settings[static_cast<std::size_t>(id - 8)];
        {
            std::lock_guard codec_lock(m_codec_lock);
            if (m_ac3.decoder != nullptr) m_ac3.decoder->GetParam(id - 7, &stored);
        }
        *out = stored;
        return 0;
    }
    case AudioParam::OutputMode: *out = m_output_mode; return 0;
    case AudioParam::ExtraChannel: *out = m_extra_channel; return 0;
    default: return kUnknownParam;
    }
}

}  // namespace sonora
