// Whole-process demultiplexing run for bench/Sieve/run.sh: reads FILE and
// demultiplexes it, LOOPS times over, in one thread, into the null decoders,
// the counterpart of `ffmpeg -stream_loop LOOPS-1 -i FILE -c copy -f null -`.
// Like ffmpeg it reads the file again for each pass.
// Usage: sieve_demux_run FILE LOOPS
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DemuxLoop.h"
#include "Library.h"
#include "Sieve.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE LOOPS\n", argv[0]);
        return 2;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(argv[1], "rb"), &std::fclose);
    const long loops = std::strtol(argv[2], nullptr, 10);
    std::vector<std::uint8_t> data;
    if (in && std::fseek(in.get(), 0, SEEK_END) == 0) data.resize(static_cast<std::size_t>(std::max(0L, std::ftell(in.get()))));
    if (data.empty() || loops < 1) {
        std::fprintf(stderr, "%s: empty or unreadable file, or no loops\n", argv[1]);
        return 2;
    }
    platform::set_library_search_path({platform::program_folder() + "/sieve-null"});
    SpInterface record;
    if (SP_Initialize(&record) != 0) {
        std::fprintf(stderr, "SP_Initialize failed\n");
        return 1;
    }
    int status = 0;
    for (long i = 0; i < loops && status == 0; ++i) {
        std::rewind(in.get());
        if (std::fread(data.data(), 1, data.size(), in.get()) != data.size()) {
            std::fprintf(stderr, "%s: short read\n", argv[1]);
            status = 1;
        } else if (!sieve_bench::demux_file(record, data)) {
            std::fprintf(stderr, "%s: the parse stopped before the end\n", argv[1]);
            status = 1;
        }
    }
    record.Close();
    return status;
}
