// Demultiplexing throughput of the parse alone: the splitter taking a
// program, transport or system stream from its input ring into the null
// decoders, in this thread. bench/Sieve/run.sh sets it beside ffmpeg in
// whole processes. Set ORVEX_FIXTURES.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DemuxLoop.h"
#include "Library.h"
#include "Sieve.h"

namespace {

std::vector<std::uint8_t> load(const char* name) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    if (!root) return {};
    std::ifstream in(std::string(root) + "/streams/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_SieveDemux(benchmark::State& state, const char* name) {
    auto data = load(name);
    if (data.empty()) {
        state.SkipWithError("ORVEX_FIXTURES not set or stream missing");
        return;
    }
    platform::set_library_search_path({platform::program_folder() + "/sieve-null"});
    SpInterface record;
    if (SP_Initialize(&record) != 0) {
        state.SkipWithError("SP_Initialize failed");
        return;
    }
    for (auto _ : state) {
        if (!sieve_bench::demux_file(record, data)) {
            state.SkipWithError("the parse stopped before the end");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    record.Close();
}

BENCHMARK_CAPTURE(BM_SieveDemux, ps_ac3, "ps_mpeg2_ac3.mpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SieveDemux, ts_ac3, "ts_mpeg2_ac3.ts")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SieveDemux, ss_mp2, "ss_mpeg1_mp2.mpg")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
