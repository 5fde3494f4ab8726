// Decodes one elementary stream once and prints the picture count: the
// program to profile (callgrind, perf) and the one bench/Pictor/run.sh times
// beside mpeg2dec. The stream is read from the file in small pieces as the
// decoder asks for them, as a player reads it, so no copy of the whole file
// is made. With --hash it also prints a checksum of every output byte, to
// compare the output of two builds; with --raw it writes every output picture
// (luma, then the interleaved chroma) to standard output instead, for md5sum
// or a byte comparison with another decoder's output:
// bin/pictor_decode_once stream [--hash | --raw].
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "Pictures.h"

namespace {

class FileSource final : public pictor::ByteSource {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    uint32_t Fill(uint8_t* dst, uint32_t max) override {
        for (;;) {
            const ssize_t n = read(m_fd, dst, max);
            if (n >= 0) return static_cast<uint32_t>(n);
            if (errno != EINTR) return 0;
        }
    }

private:
    int m_fd;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s stream [--hash | --raw]\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    const bool hashOutput = argc > 2 && std::strcmp(argv[2], "--hash") == 0;
    const bool rawOutput = argc > 2 && std::strcmp(argv[2], "--raw") == 0;
    FileSource src(fd);
    pictor::StreamDecoder dec(src);
    int pictures = 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over every output byte
    dec.Run([&](const pictor::DecodedPicture& p) {
        ++pictures;
        if (rawOutput) {
            const size_t lumaBytes = static_cast<size_t>(p.width) * p.height;
            std::fwrite(p.luma, 1, lumaBytes, stdout);
            std::fwrite(p.chroma, 1, lumaBytes / 2, stdout);
            return;
        }
        if (!hashOutput) return;
        const size_t lumaBytes = static_cast<size_t>(p.width) * p.height;
        for (size_t i = 0; i < lumaBytes; ++i) hash = (hash ^ p.luma[i]) * 1099511628211ull;
        for (size_t i = 0; i < lumaBytes / 2; ++i) hash = (hash ^ p.chroma[i]) * 1099511628211ull;
    });
    close(fd);
    std::fprintf(rawOutput ? stderr : stdout, "%d pictures, output hash %016llx\n", pictures,
                 static_cast<unsigned long long>(hash));
    return 0;
}
