// Decode speed of Chorus against ffmpeg's ac3 and ac3_fixed decoders and
// liba52 on one file, in times real time. Run by hand:
//   bin/chorus_bench [file.ac3]   (default: $ORVEX_FIXTURES/ac3/bench_51_448k.ac3)
//   bin/chorus_bench file.ac3 --once NAME   (NAME: chorus, chorus-stereo,
//   ac3, ac3_fixed, a52) decodes the file once with one decoder, for
//   instruction counts under valgrind --tool=callgrind.
// ORVEX_CPU_LEVEL=0 or 1 runs Chorus on the portable or the SSE2 kernel
// table instead of the fastest one.
// Every decoder gets the same frames from memory and decodes to its native
// output (Chorus: interleaved int16 3/2+LFE; ffmpeg: planar float; liba52:
// float blocks, no downmix, no dynamic range).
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

// Runs `decodeAll` until at least a second has passed; returns x real time.
double TimesRealTime(const Stream& s, const std::function<void()>& decodeAll) {
    const double audioSeconds = s.bytes.size() * 1536.0 / s.sampleRate;
    decodeAll();  // warm up
    int runs = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        decodeAll();
        ++runs;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < 1.0);
    return audioSeconds * runs / elapsed;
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
    std::string path;
    if (argc > 1) path = argv[1];
    else if (const char* dir = std::getenv("ORVEX_FIXTURES")) path = std::string(dir) + "/ac3/bench_51_448k.ac3";
    else path = "fixtures/ac3/bench_51_448k.ac3";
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
    if (argc > 3 && std::string(argv[2]) == "--once") {
        for (const Entry& e : entries)
            if (e.name == std::string(argv[3])) {
                e.decodeAll();
                return 0;
            }
        std::fprintf(stderr, "unknown decoder %s\n", argv[3]);
        return 1;
    }
#if !CHORUS_BENCH_FFMPEG
    std::printf("ffmpeg: built without libavcodec headers\n");
#endif
    for (const Entry& e : entries) std::printf("%-28s %8.0f x real time\n", e.label, TimesRealTime(s, e.decodeAll));
    return 0;
}
