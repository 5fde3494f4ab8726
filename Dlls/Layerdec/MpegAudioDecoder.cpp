// The decoder object: routes each frame to its layer (a Layer III frame
// latches Layer III until the next Layer III reset) and keeps the
// parameters.
#include "MpegAudioDecoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "Layer12.h"
#include "Layer3Output.h"
#include "Layerdec.h"
#include "MpegHeader.h"

namespace layerdec {

// Holds the routing state and parameters in one process-wide object, while the decoder object
// itself keeps just the last Decode status. Decode picks a layer from the header and the latch,
// then passes the shared output layout to that layer's decoder. create_decoder resets part of this
// state when it builds the object, so parameters are set after it and before the frames they
// should affect. Nothing here locks.
DecoderState& decoder_state() {
    static DecoderState instance;
    return instance;
}

// The channel map and frame_bytes are not reset here, so they carry over from an earlier decoder
// object.
MpegAudioDecoder::MpegAudioDecoder() {
    DecoderState& ds = decoder_state();
    ds.current_layer = 2;
    ds.layout.output_mode = 2;
    ds.layout.extra_channel = 0;
    (void)layer12_tables();
    // The extension stream of the multichannel extension is never opened:
    // extension frames are not available.
    reset_layer3(true, 0, false);
    ds.layer3_latch = -1;
}

std::int32_t MpegAudioDecoder::Decode(const std::uint16_t* frame, std::int16_t* pcm) {
    DecoderState& ds = decoder_state();
    if (!frame || !pcm) return m_status = kLayerdecDecodeFailed;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame);
    const std::uint32_t h = load_be32(bytes);
    // Layer 0 marks a header that fails the loose test. It leaves the latch alone and goes to the
    // Layer I/II parser, which has the final say.
    int layer = passes_loose_test(h) ? layer_of(h) : 0;
    // After a Layer III frame the latch is 3, so a following Layer II header is still sent to the
    // Layer III decoder.
    if (layer != 0 && layer != ds.layer3_latch) {
        if (layer == 3)
            ds.layer3_latch = 3;
        else if (ds.layer3_latch == 3)
            layer = 3;
    }
    std::int32_t result = kLayerdecOk;
    if (layer == 3) {
        ds.current_layer = 3;
        // The size follows the header's own layer even when the latch overrides it: Layer II at
        // 128 kbit/s and 44100 Hz gives 417 bytes unpadded. A bit rate index of 0 gives 0.
        const auto handed = static_cast<std::size_t>(handed_frame_bytes(h));
        result = decode_layer3_frame(bytes, handed, ds.layout, pcm) == Layer3Result::Samples ? kLayerdecOk
                                                                                              : kLayerdecDecodeFailed;
    } else {
        Layer12State& st = layer12_state();
        // Parsing fills the shared header that the lines below read, so it must come first. A
        // rejected header leaves current_layer as it was.
        if (!parse_layer12_header(h, st.header) || st.header.frame_length < 4) {
            result = kLayerdecDecodeFailed;
        } else {
            ds.current_layer = st.header.layer;
            if (st.header.layer == 1) {
                const auto declared = static_cast<std::size_t>(ds.frame_bytes > 0 ? ds.frame_bytes : 0);
                decode_layer1(bytes, declared, ds.layout, pcm);
            } else {
                decode_layer2(bytes, ds.layout, pcm);
            }
        }
    }
    return m_status = result;
}

// ChannelMap and Layer3Reset can be set but not read; asking for them returns
// kLayerdecUnknownParam and leaves *out untouched.
std::int32_t MpegAudioDecoder::GetParam(std::int32_t id, std::int32_t* out) {
    const DecoderState& ds = decoder_state();
    if (!out) return kLayerdecUnknownParam;
    switch (static_cast<MpaParam>(id)) {
        case MpaParam::OutputMode: *out = ds.layout.output_mode; return kLayerdecOk;
        case MpaParam::ExtraChannel: *out = ds.layout.extra_channel; return kLayerdecOk;
        case MpaParam::FrameBytes: *out = ds.frame_bytes; return kLayerdecOk;
        default: return kLayerdecUnknownParam;
    }
}

std::int32_t MpegAudioDecoder::SetParam(std::int32_t id, const void* value) {
    DecoderState& ds = decoder_state();
    const auto* v = static_cast<const std::int32_t*>(value);
    switch (static_cast<MpaParam>(id)) {
        case MpaParam::OutputMode:
            if (!v) return kLayerdecUnknownParam;
            // Modes index the eight entries of kOutputChannelTable. A value outside 0-7 keeps the
            // old mode yet still returns Ok.
            if (*v >= 0 && *v <= 7) ds.layout.output_mode = *v;
            return kLayerdecOk;
        case MpaParam::ExtraChannel:
            if (!v) return kLayerdecUnknownParam;
            ds.layout.extra_channel = *v != 0 ? 1 : 0;
            return kLayerdecOk;
        case MpaParam::ChannelMap:
            if (!v) return kLayerdecUnknownParam;
            // The caller must supply as many bytes as the whole map holds.
            std::memcpy(ds.layout.map, v, sizeof ds.layout.map);
            return kLayerdecOk;
        case MpaParam::Layer3Reset:
            // Non-null: resynchronise (gather, prime, then play); null: plain reset.
            reset_layer3(false, 10, value == nullptr);
            ds.layer3_latch = -1;
            return kLayerdecOk;
        case MpaParam::FrameBytes:
            if (!v) return kLayerdecUnknownParam;
            ds.frame_bytes = *v > 0 ? *v : 0;
            return kLayerdecOk;
        default:
            return kLayerdecUnknownParam;
    }
}

namespace {
std::unique_ptr<MpegAudioDecoder>& singleton() {
    static std::unique_ptr<MpegAudioDecoder> instance;
    return instance;
}
}  // namespace

std::int32_t create_decoder(IAudioDec** out) {
    if (!out) return kLayerdecNoMemory;
    auto& one = singleton();
    // Repeated calls return the same object and are not counted, so a single destroy ends it for
    // all holders.
    if (!one) {
        try {
            one = std::make_unique<MpegAudioDecoder>();
        } catch (const std::bad_alloc&) {
            return kLayerdecNoMemory;
        }
    }
    *out = one.get();
    return kLayerdecOk;
}

std::int32_t destroy_decoder(IAudioDec* obj) {
    auto& one = singleton();
    // Destroying null, or destroying again once the object is gone, succeeds without effect.
    if (!obj || !one) return kLayerdecOk;
    if (obj != one.get()) return kLayerdecForeignObject;
    one.reset();
    return kLayerdecOk;
}

}  // namespace layerdec
