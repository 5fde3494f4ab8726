// Decode speed of Chorus against ffmpeg's ac3 and ac3_fixed decoders and
// liba52 on one file, in times real time. Run by hand:
//   bin/chorus_bench [file.ac3] [--rounds N] [--seconds S]
//       (default: $ORVEX_FIXTURES/ac3/bench_51_448k.ac3, 9 rounds of 0.3 s
//       per decoder)
//   bin/chorus_bench file.ac3 --once NAME   (NAME: chorus, chorus-stereo,
//   ac3, ac3_fixed, a52) decodes the file once with one decoder, for
//   instruction counts under valgrind --tool=callgrind.
//   bin/chorus_bench file.ac3 --only NAME   runs the rounds with that decoder
//   alone, for a profile of it.
// ORVEX_CPU_LEVEL=0 or 1 runs Chorus on the portable or the SSE2 kernel
// table instead of the fastest one.
// Every decoder gets the same frames from memory and decodes to its native
// output (Chorus: interleaved int16 3/2+LFE; ffmpeg: planar float; liba52:
// float blocks, no downmix, no dynamic range). The decoders take turns in
// rounds, so that a change in the machine's speed during the run touches
// them alike; each round's speed of Chorus is divided by ffmpeg ac3's of
// the same round, and the median and range of those ratios are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Ac3Core.h"
#include "Ac3Tables.h"
#include "Chorus.h"

extern "C" {
#include <a52dec/a52.h>
#if CHORUS_BENCH_FFMPEG
#include <libavcodec/avcodec.h>
#endif
}

namespace {

struct Stream {
    std::vector<std::vector<std::uint8_t>> bytes;   // A/52 byte order
    std::vector<std::vector<std::uint16_t>> words;  // host order
    int sampleRate = 48000;
};

Stream Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Stream s;
    std::size_t pos = 0;
    while (pos + 6 <= data.size()) {
        if (data[pos] != 0x0B || data[pos + 1] != 0x77) {
            ++pos;
            continue;
        }
        const int fscod = data[pos + 4] >> 6;
        const int words = chorus::FrameWords(fscod, data[pos + 4] & 0x3F);
        if (words == 0 || pos + 2 * static_cast<std::size_t>(words) > data.size()) break;
        s.sampleRate = chorus::SampleRate(fscod);
        std::vector<std::uint8_t> b(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                    data.begin() + static_cast<std::ptrdiff_t>(pos + 2 * words));
        std::vector<std::uint16_t> w(static_cast<std::size_t>(words));
        for (int i = 0; i < words; ++i) w[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
        s.bytes.push_back(std::move(b));
        s.words.push_back(std::move(w));
        pos += 2 * static_cast<std::size_t>(words);
    }
    return s;
}

// Runs `decodeAll` for at least `seconds`; returns x real time.
double TimesRealTime(const Stream& s, const std::function<void()>& decodeAll, double seconds) {
    const double audioSeconds = s.bytes.size() * 1536.0 / s.sampleRate;
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        decodeAll();
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    return audioSeconds * runs / elapsed;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

#if CHORUS_BENCH_FFMPEG
void FfmpegDecodeAll(const Stream& s, const char* name) {
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& b : s.bytes) {
        av_new_packet(pkt, static_cast<int>(b.size()));
        std::copy(b.begin(), b.end(), pkt->data);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::string path, once, only;
    int rounds = 9;
    double seconds = 0.3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--once" && i + 1 < argc) once = argv[++i];
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else path = a;
    }
    if (path.empty()) {
        const char* dir = std::getenv("ORVEX_FIXTURES");
        path = std::string(dir != nullptr ? dir : "fixtures") + "/ac3/bench_51_448k.ac3";
    }
    Stream s = Load(path);
    if (s.bytes.empty()) {
        std::fprintf(stderr, "no AC-3 frames in %s (run tools/make-fixtures.sh)\n", path.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %.1f s of audio\n", path.c_str(), s.bytes.size(), s.bytes.size() * 1536.0 / s.sampleRate);

    auto core = std::make_unique<chorus::Ac3Core>();
    std::vector<std::int16_t> pcm(chorus::kSamplesPerFrame * 6);
    chorus::Ac3Params native;
    chorus::Ac3Params stereo;
    stereo.outputMode = 2;
    stereo.lfe = 0;
    stereo.channelMap[2] = 1;
    auto a52DecodeAll = [&] {
        a52_state_t* state = a52_init(0);
        std::vector<std::uint8_t> buf;
        for (const auto& b : s.bytes) {
            buf = b;
            int flags = A52_3F2R | A52_LFE;
            sample_t level = 1.0f;
            if (a52_frame(state, buf.data(), &flags, &level, 0.0f) != 0) continue;
            a52_dynrng(state, nullptr, nullptr);
            for (int blk = 0; blk < 6; ++blk) a52_block(state);
        }
        a52_free(state);
    };
    struct Entry {
        const char* name;
        const char* label;
        std::function<void()> decodeAll;
    };
    std::vector<Entry> entries = {
        {"chorus", "Chorus 3/2+LFE (int16)",
         [&] {
             for (const auto& w : s.words) core->DecodeFrame(w.data(), w.size(), pcm.data(), native);
         }},
        {"chorus-stereo", "Chorus stereo downmix",
         [&] {
             for (const auto& w : s.words) core->DecodeFrame(w.data(), w.size(), pcm.data(), stereo);
         }},
#if CHORUS_BENCH_FFMPEG
        {"ac3", "ffmpeg ac3 (float)", [&] { FfmpegDecodeAll(s, "ac3"); }},
        {"ac3_fixed", "ffmpeg ac3_fixed", [&] { FfmpegDecodeAll(s, "ac3_fixed"); }},
#endif
        {"a52", "liba52 3F2R+LFE (float)", a52DecodeAll},
    };
    if (!once.empty()) {
        for (const Entry& e : entries)
            if (e.name == once) {
                e.decodeAll();
                return 0;
            }
        std::fprintf(stderr, "unknown decoder %s\n", once.c_str());
        return 1;
    }
    if (!only.empty()) {
        std::erase_if(entries, [&](const Entry& e) { return e.name != only; });
        if (entries.empty()) {
            std::fprintf(stderr, "unknown decoder %s\n", only.c_str());
            return 1;
        }
    }
#if !CHORUS_BENCH_FFMPEG
    std::printf("ffmpeg: built without libavcodec headers\n");
#endif
    std::printf("Chorus kernels: %s; %d rounds of %.2f s per decoder, single thread\n", core->kernels().name, rounds,
                seconds);
    for (const Entry& e : entries) e.decodeAll();  // warm up
    // speed[e][round] in x real time; odd rounds run the entries backwards.
    std::vector<std::vector<double>> speed(entries.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::size_t e = round % 2 == 0 ? k : entries.size() - 1 - k;
            speed[e].push_back(TimesRealTime(s, entries[e].decodeAll, seconds));
        }
    }
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto [lo, hi] = std::minmax_element(speed[e].begin(), speed[e].end());
        std::printf("%-28s %8.0f x real time (median; %.0f to %.0f)\n", entries[e].label, Median(speed[e]), *lo, *hi);
    }
#if CHORUS_BENCH_FFMPEG
    if (!only.empty()) return 0;
    // Ratios to ffmpeg ac3, round by round: Chorus's own layout is the
    // figure that counts, the stereo downmix is shown beside it.
    std::size_t reference = 0;
    while (std::string(entries[reference].name) != "ac3") ++reference;
    for (std::size_t e = 0; e < 2; ++e) {
        std::vector<double> ratio;
        for (int round = 0; round < rounds; ++round) ratio.push_back(speed[e][round] / speed[reference][round]);
        const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("ratio %s / %s: median %.2f, range %.2f to %.2f%s\n", entries[e].label, entries[reference].label,
                    Median(ratio), *lo, *hi, e == 0 ? " (target at least 1.30)" : "");
    }
#endif
    return 0;
}
