// Fuzz target: any bytes are an AC-3 stream in A/52 byte order. The first
// byte picks the output settings and whether CRCs are made valid; then up to three frames found by their
// sync words are decoded, each from a buffer that ends where the input
// does, so the decoder must never read past what it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Ac3Core.h"
#include "Ac3CrcFix.h"
#include "Ac3Tables.h"
#include "Chorus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chorus;
    if (size < 1) return 0;
    Ac3Params params;
    const std::uint8_t sel = data[0];
    params.outputMode = static_cast<std::int16_t>(sel % 9);
    params.lfe = (sel >> 4) & 1;
    params.compressionMode = static_cast<std::int16_t>((sel >> 5) & 3);
    params.stereoDownmix = static_cast<std::int16_t>((sel >> 2) % 5);
    params.dualMonoSelect = static_cast<std::int16_t>(sel & 3);
    params.scale1 = (sel & 0x80) ? 0.5 : 1.0;
    auto core = std::make_unique<Ac3Core>();
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6);
    int frames = 0;
    for (std::size_t pos = 1; pos + 2 <= size && frames < 3; ++pos) {
        if (data[pos] != 0x0B || data[pos + 1] != 0x77) continue;
        // At most the largest frame (1920 words) plus one word, so a header
        // that claims more than the input holds is seen as short.
        const std::size_t words = std::min<std::size_t>((size - pos) / 2, 1921);
        std::vector<std::uint16_t> frame(words);
        for (std::size_t i = 0; i < words; ++i)
            frame[i] = static_cast<std::uint16_t>((data[pos + 2 * i] << 8) | data[pos + 2 * i + 1]);
        // With bit 0 of the selector set, frames get valid CRCs, so that
        // mutations reach the block parser instead of stopping at a check.
        if ((sel & 1) && words >= 3) {
            const int frameWords = FrameWords(frame[2] >> 14, (frame[2] >> 8) & 0x3F);
            if (frameWords > 0 && static_cast<std::size_t>(frameWords) <= words)
                chorus::test::FixCrcs(frame.data(), static_cast<std::size_t>(frameWords));
        }
        core->DecodeFrame(frame.data(), frame.size(), pcm.data(), params);
        ++frames;
        pos += 1;
    }
    return 0;
}
