// Decodes one elementary stream once and prints the picture count: the
// program to profile (callgrind, perf). With --hash it also prints a
// checksum of every output byte, to compare the output of two builds:
// bin/pictor_decode_once stream [--hash].
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Pictures.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s stream [--hash]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<uint8_t> data(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const bool hashOutput = argc > 2 && std::strcmp(argv[2], "--hash") == 0;
    pictor::MemorySource src(data.data(), data.size());
    pictor::StreamDecoder dec(src);
    int pictures = 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over every output byte
    dec.Run([&](const pictor::DecodedPicture& p) {
        ++pictures;
        if (!hashOutput) return;
        const size_t lumaBytes = static_cast<size_t>(p.width) * p.height;
        for (size_t i = 0; i < lumaBytes; ++i) hash = (hash ^ p.luma[i]) * 1099511628211ull;
        for (size_t i = 0; i < lumaBytes / 2; ++i) hash = (hash ^ p.chroma[i]) * 1099511628211ull;
    });
    std::printf("%d pictures, output hash %016llx\n", pictures, static_cast<unsigned long long>(hash));
    return 0;
}
