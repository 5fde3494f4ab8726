// Whole-process demultiplexing run for bench/Sieve/run.sh: reads FILE once,
// then demultiplexes it LOOPS times over, in one thread, into the null
// decoders, the counterpart of `ffmpeg -stream_loop LOOPS-1 -i FILE -c copy
// -f null -`.
// Usage: sieve_demux_run FILE LOOPS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DemuxLoop.h"
#include "Library.h"
#include "Sieve.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE LOOPS\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const long loops = std::strtol(argv[2], nullptr, 10);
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
        if (!sieve_bench::demux_file(record, data)) {
            std::fprintf(stderr, "%s: the parse stopped before the end\n", argv[1]);
            status = 1;
        }
    }
    record.Close();
    return status;
}
