// Decode speed in times real time: Layerdec, mpg123 and ffmpeg on the same
// streams (the fixtures' 10-second bench files, repeated to 200 seconds).
// Usage: LayerdecBench [fixtures folder]
//        LayerdecBench --decode FILE [copies]: decodes FILE (repeated) once
//        and exits, for instruction counts under callgrind or perf stat.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MpaStream.h"
#include "MpegAudioDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    const char* file;
    const char* label;
    double seconds_per_copy;
};

double best_of(int runs, const auto& body) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

double time_command(const std::string& cmd, int runs = 3) {
    return best_of(runs, [&] {
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    });
}

// Frames of `data` as 16-bit aligned buffers, the way the decoder takes them.
std::vector<std::vector<std::uint16_t>> frame_buffers(const std::vector<std::uint8_t>& data,
                                                      const std::vector<mpatest::Frame>& frames) {
    std::vector<std::vector<std::uint16_t>> buffers;
    for (const auto& f : frames) {
        std::vector<std::uint16_t> b((f.length + 1) / 2);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(f.offset),
                  data.begin() + static_cast<std::ptrdiff_t>(f.offset + f.length),
                  reinterpret_cast<std::uint8_t*>(b.data()));
        buffers.push_back(std::move(b));
    }
    return buffers;
}

int decode_once(const std::string& file, int copies) {
    const auto one = mpatest::read_file(file);
    if (one.empty()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<std::uint8_t> data;
    for (int i = 0; i < copies; ++i) data.insert(data.end(), one.begin(), one.end());
    const auto buffers = frame_buffers(data, mpatest::split_frames(data));
    IAudioDec* dec = nullptr;
    layerdec::create_decoder(&dec);
    std::vector<std::int16_t> pcm(1152 * 8);
    long long sum = 0;
    for (const auto& b : buffers) {
        dec->Decode(b.data(), pcm.data());
        sum += pcm[0];
    }
    std::printf("%zu frames, %lld\n", buffers.size(), sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--decode") return decode_once(argv[2], argc > 3 ? std::atoi(argv[3]) : 1);
    const std::string dir = argc > 1 ? argv[1] : (std::getenv("ORVEX_FIXTURES") ? std::getenv("ORVEX_FIXTURES")
                                                                                 : ORVEX_FIXTURES_DEFAULT);
    constexpr int kCopies = 20;
    const Stream streams[] = {{"bench_192.mp3", "MP3 192 kbit/s stereo 44.1 kHz", 0},
                              {"bench_224.mp2", "MP2 224 kbit/s stereo 48 kHz", 0}};
    IAudioDec* dec = nullptr;
    layerdec::create_decoder(&dec);
    std::printf("%-34s %12s %12s %12s\n", "stream (x real time)", "Layerdec", "mpg123", "ffmpeg");
    for (const Stream& s : streams) {
        const auto one = mpatest::read_file(dir + "/mpa/" + s.file);
        if (one.empty()) {
            std::fprintf(stderr, "missing %s/mpa/%s (run tools/make-fixtures.sh)\n", dir.c_str(), s.file);
            return 1;
        }
        std::vector<std::uint8_t> data;
        for (int i = 0; i < kCopies; ++i) data.insert(data.end(), one.begin(), one.end());
        const auto frames = mpatest::split_frames(data);
        const double rate = s.file[std::string(s.file).size() - 1] == '3' ? 44100.0 : 48000.0;
        double audio_seconds = 0;
        for (const auto& f : frames) audio_seconds += f.samples / rate;

        const auto buffers = frame_buffers(data, frames);
        std::vector<std::int16_t> pcm(1152 * 8);
        const double ours = best_of(5, [&] {
            dec->SetParam(12, nullptr);
            for (const auto& b : buffers) dec->Decode(b.data(), pcm.data());
        });

        const auto tmp = std::filesystem::temp_directory_path() / ("layerdec_bench_" + std::string(s.file));
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<std::streamsize>(data.size()));
        // The first 4 KiB: the reference decoders' start-up, subtracted.
        const auto tiny = std::filesystem::temp_directory_path() / ("layerdec_bench_tiny_" + std::string(s.file));
        std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 4096);
        auto mpg123 = [](const std::filesystem::path& f) { return "mpg123 -q -t '" + f.string() + "' 2>/dev/null"; };
        auto ffmpeg = [](const std::filesystem::path& f) {
            return "ffmpeg -nostdin -loglevel error -threads 1 -i '" + f.string() + "' -f null - 2>/dev/null";
        };
        const double mpg123_full = time_command(mpg123(tmp)), mpg123_start = time_command(mpg123(tiny), 5);
        const double ffmpeg_full = time_command(ffmpeg(tmp)), ffmpeg_start = time_command(ffmpeg(tiny), 5);
        std::filesystem::remove(tmp);
        std::filesystem::remove(tiny);
        std::printf("%-34s %12.1f %12.1f %12.1f\n", s.label, audio_seconds / ours, audio_seconds / mpg123_full,
                    audio_seconds / ffmpeg_full);
        std::printf("%-34s %12s %12.1f %12.1f\n", "  the same, start-up subtracted", "",
                    audio_seconds / (mpg123_full - mpg123_start), audio_seconds / (ffmpeg_full - ffmpeg_start));
    }
    std::printf("(%d copies of each file, best of 5 runs; the reference decoders are timed as processes,\n"
                " start-up included, then less the time they take on the file's first 4 KiB)\n",
                kCopies);
    return 0;
}
