// Decode speed in times real time: Layerdec, mpg123 and ffmpeg on the same
// streams (the fixtures' 10-second bench files, repeated to 200 seconds).
// The three run in turn within each round, so that a change in the
// machine's speed touches all of them; the ratios are taken per round and
// their median and range printed. The reference decoders are timed as
// processes; their start-up, timed on the file's first 4 KiB in the same
// round, is also subtracted for a second, stricter ratio.
// Usage: LayerdecBench [fixtures folder] [--rounds N]   (default 9)
//        LayerdecBench --decode FILE [copies]: decodes FILE (repeated) once
//        and exits, for instruction counts under callgrind or perf stat.
#include <algorithm>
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
    // The last character of this name picks the sample rate in main: '3' gives 44100 Hz, anything
    // else 48000 Hz. A new entry has to fit that rule.
    const char* file;
    const char* label;
    double seconds_per_copy;
};

// Elapsed time on a monotonic clock, not processor time, so the in-process decode and the child
// processes are measured by the same yardstick.
double seconds_of(const auto& body) {
    const auto t0 = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The figure includes the shell that std::system starts. The start-up run on the tiny file pays
// for the same shell, so the net ratios subtract it as well.
double time_command(const std::string& cmd) {
    return seconds_of([&] {
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    });
}

// Takes a copy, so sorting leaves the caller's per-round order alone. Needs at least one value:
// {3, 1, 2} gives 2, and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median M (L to H)" of a set of figures.
std::string summary(const std::vector<double>& v, const char* format = "%.2f") {
    // These are iterators into v and are dereferenced below, so v must not be empty; main keeps at
    // least one round for this reason.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char m[32], l[32], h[32];
    std::snprintf(m, sizeof m, format, median(v));
    std::snprintf(l, sizeof l, format, *lo);
    std::snprintf(h, sizeof h, format, *hi);
    return std::string(m) + " (" + l + " to " + h + ")";
}

// Frames of `data` as 16-bit aligned buffers, the way the decoder takes them.
std::vector<std::vector<std::uint16_t>> frame_buffers(const std::vector<std::uint8_t>& data,
                                                      const std::vector<mpatest::Frame>& frames) {
    std::vector<std::vector<std::uint16_t>> buffers;
    for (const auto& f : frames) {
        // Rounded up to whole words: a 417-byte frame gets 209 words, 418 bytes, and the spare
        // last byte stays zero because the vector starts zeroed. The bytes are copied in file
        // order, without swapping.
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
    // Splitting and copying happen once, ahead of the loop, which then does little besides
    // decoding.
    const auto buffers = frame_buffers(data, mpatest::split_frames(data));
    IAudioDec* dec = nullptr;
    layerdec::create_decoder(&dec);
    std::vector<std::int16_t> pcm(1152 * 8);
    // Adds the first sample of each decoded frame. Printing it makes use of the output and gives a
    // quick figure to compare between two runs on the same input.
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
    // The environment variable overrides the built-in default, and a folder on the command line
    // overrides both.
    std::string dir = std::getenv("ORVEX_FIXTURES") ? std::getenv("ORVEX_FIXTURES") : ORVEX_FIXTURES_DEFAULT;
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The inner ++i consumes the number so that it is not taken for a folder. Zero or
        // unreadable text becomes 1 round, which keeps the sets passed to summary filled.
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else dir = a;
    }
    constexpr int kCopies = 20;
    const Stream streams[] = {{"bench_192.mp3", "MP3 192 kbit/s stereo 44.1 kHz", 0},
                              {"bench_224.mp2", "MP2 224 kbit/s stereo 48 kHz", 0}};
    IAudioDec* dec = nullptr;
    layerdec::create_decoder(&dec);
    std::printf("%d rounds, %d copies of each file, single thread; medians (ranges)\n", rounds, kCopies);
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
        // Length comes from the frames found, not from a nominal duration: 1152 samples at 44100
        // Hz add about 26.1 ms.
        for (const auto& f : frames) audio_seconds += f.samples / rate;

        // Prepared outside the timed part, whereas the reference programs read and parse the file
        // within their measured time.
        const auto buffers = frame_buffers(data, frames);
        std::vector<std::int16_t> pcm(1152 * 8);
        const auto tmp = std::filesystem::temp_directory_path() / ("layerdec_bench_" + std::string(s.file));
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before any command opens it.
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                   static_cast<std::streamsize>(data.size()));
        const auto tiny = std::filesystem::temp_directory_path() / ("layerdec_bench_tiny_" + std::string(s.file));
        std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 4096);
        // Test mode decodes without playing anything. The quotes keep a path with spaces in one
        // piece, and a failure still shows through the exit status although the messages are
        // discarded.
        auto mpg123 = [](const std::filesystem::path& f) { return "mpg123 -q -t '" + f.string() + "' 2>/dev/null"; };
        auto ffmpeg = [](const std::filesystem::path& f) {
            // The null output discards the decoded sound, and -nostdin keeps ffmpeg from reading
            // the terminal.
            return "ffmpeg -nostdin -loglevel error -threads 1 -i '" + f.string() + "' -f null - 2>/dev/null";
        };

        std::vector<double> ours_speed, mpg123_speed, ffmpeg_speed;
        std::vector<double> vs_mpg123, vs_mpg123_net, vs_ffmpeg, vs_ffmpeg_net;
        for (int round = 0; round < rounds; ++round) {
            const double ours = seconds_of([&] {
                // Inside the timed body, so this call counts towards Layerdec's time once a round.
                dec->SetParam(12, nullptr);
                for (const auto& b : buffers) dec->Decode(b.data(), pcm.data());
            });
            const double mpg123_full = time_command(mpg123(tmp)), mpg123_start = time_command(mpg123(tiny));
            const double ffmpeg_full = time_command(ffmpeg(tmp)), ffmpeg_start = time_command(ffmpeg(tiny));
            ours_speed.push_back(audio_seconds / ours);
            mpg123_speed.push_back(audio_seconds / mpg123_full);
            ffmpeg_speed.push_back(audio_seconds / ffmpeg_full);
            // Above 1 means Layerdec is faster. With 0.50 s against 0.40 s the ratio is 1.25;
            // taking off 0.02 s of start-up leaves 0.48 / 0.40 = 1.20.
            vs_mpg123.push_back(mpg123_full / ours);
            vs_mpg123_net.push_back((mpg123_full - mpg123_start) / ours);
            vs_ffmpeg.push_back(ffmpeg_full / ours);
            vs_ffmpeg_net.push_back((ffmpeg_full - ffmpeg_start) / ours);
        }
        std::filesystem::remove(tmp);
        std::filesystem::remove(tiny);
        std::printf("%s\n", s.label);
        std::printf("  x real time: Layerdec %s, mpg123 %s, ffmpeg %s\n", summary(ours_speed, "%.0f").c_str(),
                    summary(mpg123_speed, "%.0f").c_str(), summary(ffmpeg_speed, "%.0f").c_str());
        // The target is only printed; missing it does not change the exit status.
        std::printf("  ratio mpg123 / Layerdec: %s; start-up subtracted %s (target at least 1.20)\n",
                    summary(vs_mpg123).c_str(), summary(vs_mpg123_net).c_str());
        std::printf("  ratio ffmpeg / Layerdec: %s; start-up subtracted %s\n", summary(vs_ffmpeg).c_str(),
                    summary(vs_ffmpeg_net).c_str());
    }
    return 0;
}
