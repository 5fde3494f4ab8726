// Fuzz target: any bytes as a stream of MPEG audio frames. The first byte
// picks the output layout, resets and how many bytes each call hands.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Layerdec.h"
#include "MpegAudioDecoder.h"
#include "MpegHeader.h"

namespace {

void set(IAudioDec& dec, MpaParam id, std::int32_t v) { dec.SetParam(static_cast<std::int32_t>(id), &v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IAudioDec* dec = nullptr;
    if (layerdec::create_decoder(&dec) != 0 || size < 1) return 0;
    const std::uint8_t options = data[0];
    set(*dec, MpaParam::OutputMode, options & 7);
    set(*dec, MpaParam::ExtraChannel, (options >> 3) & 1);
    const std::int32_t map[6] = {0, 3, 1, 4, 5, 2};
    dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    const std::int32_t on = 1;
    dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), (options & 0x10) ? &on : nullptr);
    const bool hand_rest = (options & 0x20) != 0;

    std::vector<std::int16_t> pcm(1152 * 8);
    std::size_t i = 1;
    int calls = 0;
    while (i + 4 <= size && calls < 64) {
        const std::uint32_t h = layerdec::load_be32(data + i);
        const int length = layerdec::handed_frame_bytes(h);
        if (length < 4) {
            ++i;
            continue;
        }
        // The decoder is handed whole frames: a frame cut short by the end
        // of the input is completed with zeros. Optionally the call hands
        // everything left (Layer I may take up to three frames from it).
        const std::size_t rest = size - i;
        const std::size_t handed = hand_rest ? std::max<std::size_t>(rest, static_cast<std::size_t>(length))
                                             : static_cast<std::size_t>(length);
        std::vector<std::uint8_t> bytes(data + i, data + i + std::min(rest, handed));
        bytes.resize(handed + 1, 0);
        std::vector<std::uint16_t> buf(bytes.size() / 2);
        std::memcpy(buf.data(), bytes.data(), buf.size() * 2);
        set(*dec, MpaParam::FrameBytes, hand_rest ? static_cast<std::int32_t>(handed) : 0);
        dec->Decode(buf.data(), pcm.data());
        ++calls;
        i += static_cast<std::size_t>(length);
    }
    return 0;
}
