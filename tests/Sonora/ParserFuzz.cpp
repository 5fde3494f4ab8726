// Fuzz target of the audio host's stream parsers: the input is taken as the
// byte stream of the splitter's audio ring and cut into units as the feed
// thread does; payloads go through the LPCM converter and the frame header
// parsers as the decode thread would take them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lpcm.h"
#include "Parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sonora::LpcmConverter lpcm;
    std::vector<std::uint8_t> pcm;
    std::size_t at = 0;
    while (at < size) {
        const sonora::PackInfo info = sonora::parse_pack(data + at, size - at);
        if (!info.valid) {
            ++at;
            continue;
        }
        if (info.payload_offset + info.payload_length > info.needed || info.needed > size - at) __builtin_trap();
        const std::uint8_t* payload = data + at + info.payload_offset;
        if (info.kind == sonora::PacketKind::Lpcm) {
            for (unsigned channels : {1u, 2u, 6u}) {
                pcm.clear();
                lpcm.convert(info.lpcm_attributes, payload, info.payload_length, channels, pcm);
            }
        }
        for (std::size_t p = 0; p < info.payload_length; ++p) {
            sonora::parse_ac3_sync(payload + p, info.payload_length - p, (p & 1) != 0);
            sonora::parse_mpeg_header(payload + p, info.payload_length - p);
        }
        at += info.needed;
    }
    return 0;
}
