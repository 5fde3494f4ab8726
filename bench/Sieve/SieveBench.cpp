// Demultiplexing throughput: the splitter parsing a program stream from its
// input ring into the decoder rings (drained by the test doubles), against
// `ffmpeg -c copy -f null` over the same file. Set ORVEX_FIXTURES.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ByteRing.h"
#include "Library.h"
#include "SieveState.h"

namespace {

std::string stream_path(const char* name) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    return root ? std::string(root) + "/streams/" + name : std::string();
}

std::vector<std::uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_SieveDemux(benchmark::State& state, const char* name) {
    auto data = load(stream_path(name));
    if (data.empty()) {
        state.SkipWithError("ORVEX_FIXTURES not set or stream missing");
        return;
    }
    platform::set_library_search_path({platform::program_folder() + "/sieve-doubles"});
    auto pictor = platform::Library::load("Pictor");
    if (!pictor) {
        state.SkipWithError("decoder doubles missing");
        return;
    }
    auto drain_video = pictor->function<void (*)()>("PictorDouble_DrainNow");
    pictor->function<void (*)(bool)>("PictorDouble_Hold")(true);
    std::vector<std::uint8_t> scratch(65536);
    SpInterface record;
    if (SP_Initialize(&record) != 0) {
        state.SkipWithError("SP_Initialize failed");
        return;
    }
    auto reset_video = pictor->function<void (*)(orvex::ResultCode, orvex::ResultCode)>("PictorDouble_Reset");
    for (auto _ : state) {
        state.PauseTiming();
        reset_video(0, 0);  // the double's capture would otherwise grow without end
        pictor->function<void (*)(bool)>("PictorDouble_Hold")(true);
        record.Stop();
        record.Reset();
        state.ResumeTiming();
        std::size_t at = 0;
        bool detected = false;
        for (;;) {
            std::uint32_t room = orvex::ring::free_room(record.ReadIndex, record.WriteIndex, SpInterface::kRingSize) - 1;
            std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(room, data.size() - at));
            if (n) {
                std::uint32_t w = record.WriteIndex;
                orvex::ring::write_wrapped(record.RingBase, SpInterface::kRingSize, w, data.data() + at, n);
                record.WriteIndex = orvex::ring::advance(w, n, SpInterface::kRingSize);
                at += n;
            }
            if (at == data.size()) record.EndOfInput = 1;
            if (!detected) {
                if (sieve::detect_stream_kind(at == data.size()) != 0) break;
                // Opened, not running: a full ring returns at once and this
                // thread empties it, so no sleep or poll of the doubles counts.
                sieve::g_sieve->play_state = sieve::kOpened;
                detected = true;
            }
            orvex::ResultCode code = sieve::parse_once().code;
            if (code == sieve::kSinkFull) {
                drain_video();
                if (auto* audio = sieve::g_sieve->audio.get()) {
                    std::uint32_t got = 0;
                    do audio->ReadData(scratch.data(), static_cast<std::uint32_t>(scratch.size()), &got);
                    while (got);
                }
                continue;
            }
            if (code != sieve::kShortOfData) break;
        }
        sieve::g_sieve->play_state = sieve::kStopped;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    record.Close();
    pictor->function<void (*)(bool)>("PictorDouble_Hold")(false);
}

// ffmpeg reading the file 20 times over (one process, so its start-up counts
// once) and copying every stream to the null muxer.
void BM_FfmpegCopy(benchmark::State& state, const char* name) {
    std::string path = stream_path(name);
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (path.empty() || error) {
        state.SkipWithError("ORVEX_FIXTURES not set or stream missing");
        return;
    }
    const int loops = 20;
    std::string command = "ffmpeg -v fatal -stream_loop " + std::to_string(loops - 1) + " -i '" + path + "' -c copy -f null - ";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size * loops));
}

BENCHMARK_CAPTURE(BM_SieveDemux, ps_ac3, "ps_mpeg2_ac3.mpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SieveDemux, ts_ac3, "ts_mpeg2_ac3.ts")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegCopy, ps_ac3, "ps_mpeg2_ac3.mpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegCopy, ts_ac3, "ts_mpeg2_ac3.ts")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
