// Kind detection and duration analysis over arbitrary bytes: the probe, and
// a seek by time in whatever MPEG audio it finds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "MediaProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    filereel::MemorySource source(std::span<const std::uint8_t>(data, size));
    const filereel::MediaInfo info = filereel::probe_media(source);
    if (info.kind == filereel::kMpegAudio && info.audio.valid) {
        for (std::uint64_t ms : {std::uint64_t{0}, info.duration_ms / 3, info.duration_ms, info.duration_ms + 1000})
            (void)filereel::mpeg_audio_offset(source, info.audio, ms);
    }
    filereel::MpegAudioHeader header;
    if (size >= 4)
        (void)filereel::parse_mpeg_audio_header(std::uint32_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3], header);
    return 0;
}
