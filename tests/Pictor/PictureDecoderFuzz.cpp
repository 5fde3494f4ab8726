// Fuzz target: any byte string is decoded as a video elementary stream; the
// decoder must end cleanly without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>

#include "Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pictor::MemorySource source(data, size);
    pictor::StreamDecoder decoder(source);
    unsigned checksum = 0;
    decoder.Run([&](const pictor::DecodedPicture& p) {
        // Touch the corners of every plane a picture hands out.
        checksum += p.luma[0] + p.luma[p.width * p.height - 1] + p.chroma[0] + p.chroma[p.width * p.height / 2 - 1];
    });
    return checksum == 0xFFFFFFFFu ? 1 : 0;
}
