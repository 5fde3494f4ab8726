#pragma once
#include <cstdint>

#include "IAudioDec.h"
#include "Output.h"

namespace layerdec {

// Library-wide decoder state (one decoder per process).
struct DecoderState {
    int current_layer = 2;  // layer of the last frame routed
    int layer3_latch = -1;  // 3 once a Layer III frame was seen, until a Layer III reset
    OutputLayout layout;
    int frame_bytes = 0;    // bytes declared per Decode call, 0 = one frame
};

DecoderState& decoder_state();

class MpegAudioDecoder final : public IAudioDec {
public:
    MpegAudioDecoder();
    ~MpegAudioDecoder() override = default;

    std::int32_t GetStatus() override { return m_status; }
    std::int32_t Decode(const std::uint16_t* frame, std::int16_t* pcm) override;
    std::int32_t GetParam(std::int32_t id, std::int32_t* out) override;
    std::int32_t SetParam(std::int32_t id, const void* value) override;

private:
    std::int32_t m_status = 0;
};

// The singleton behind the exports.
std::int32_t create_decoder(IAudioDec** out);
std::int32_t destroy_decoder(IAudioDec* obj);

}  // namespace layerdec
