/*
 * Turns a video stream into lists of planar 4:2:0 pictures by three routes and measures how far
 * two pictures differ. The in-process route repacks the decoder's output in a callback; the ffmpeg
 * and mpeg2dec routes run a shell command that fills a temporary file, which is read back and cut
 * into pictures. A failed command gives an empty list, so check the picture count before
 * comparing. All routes share one byte layout, which lets the comparisons run byte by byte.
 */
#include "ReferenceDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "Pictures.h"

namespace pictor_test {

std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/video/" + name;
}

// A file that can't be opened gives an empty vector, not an error, so callers test for empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HaveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::vector<Yuv> DecodeWithPictor(const std::vector<uint8_t>& stream, int group) {
    std::vector<Yuv> out;
    pictor::MemorySource source(stream.data(), stream.size());
    pictor::StreamDecoder decoder(source, nullptr,
                                  group < 0 ? pictor::ProcessKernels()
                                            : orvex::pictor::KernelsForGroup(static_cast<orvex::pictor::ProcessorGroup>(group)));
    decoder.Run([&](const pictor::DecodedPicture& p) {
        Yuv y;
        y.width = p.displayWidth;
        y.height = p.displayHeight;
        // Chroma sizes round up: a 35 x 17 picture has 18 x 9 samples in each chroma plane.
        const int cw = (y.width + 1) / 2, ch = (y.height + 1) / 2;
        y.data.resize(static_cast<size_t>(y.width) * y.height + 2 * static_cast<size_t>(cw) * ch);
        uint8_t* d = y.data.data();
        // Source rows are p.width apart but are packed at the display width here, which crops
        // padding on the right and below.
        for (int r = 0; r < y.height; ++r, d += y.width) std::memcpy(d, p.luma + static_cast<size_t>(r) * p.width, y.width);
        // Cb and Cr are interleaved in the source, so each pass takes every second byte, from
        // offset 0 and then 1.
        for (int comp = 0; comp < 2; ++comp)
            for (int r = 0; r < ch; ++r)
                for (int c = 0; c < cw; ++c) *d++ = p.chroma[static_cast<size_t>(r) * p.width + 2 * c + comp];
        out.push_back(std::move(y));
    });
    return out;
}

namespace {

std::vector<Yuv> ReadRaw(const std::string& path, int width, int height) {
    std::vector<Yuv> out;
    std::vector<uint8_t> raw = ReadFile(path);
    const size_t frame = static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    // An incomplete frame at the end of the file is dropped.
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        Yuv y;
        y.width = width;
        y.height = height;
        y.data.assign(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + frame));
        out.push_back(std::move(y));
    }
    return out;
}

// The process id keeps parallel test processes apart; the counter separates calls within one
// process.
std::string TempPath(const char* tag) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("pictor_" + std::to_string(::getpid()) + "_" + tag + std::to_string(counter++) + ".yuv"))
        .string();
}

}  // namespace

std::vector<Yuv> DecodeWithFfmpeg(const std::string& path, int width, int height) {
    std::string out = TempPath("ffmpeg");
    // Passthrough stops ffmpeg from repeating or dropping pictures to hold a frame rate, which
    // would shift the picture-by-picture comparison.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -y -i '" + path +
                      "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    auto frames = ReadRaw(out, width, height);
    std::filesystem::remove(out);
    return frames;
}

std::vector<Yuv> DecodeWithMpeg2dec(const std::string& path, int width, int height) {
    // mpeg2dec -o pgmpipe writes one PGM per picture: luma rows, then rows
    // of Cb and Cr side by side.
    std::string out = TempPath("mpeg2dec");
    std::string cmd = "mpeg2dec -o pgmpipe '" + path + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<uint8_t> raw = ReadFile(out);
    std::filesystem::remove(out);
    std::vector<Yuv> frames;
    size_t at = 0;
    while (at < raw.size()) {
        int w = 0, h = 0, maxval = 0, consumed = 0;
        std::string head(reinterpret_cast<const char*>(raw.data() + at), std::min<size_t>(64, raw.size() - at));
        // %n gives the header's length, and the single whitespace byte after maxval is skipped
        // below. A header that doesn't parse ends the loop but keeps the pictures read so far.
        if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3) break;
        at += static_cast<size_t>(consumed) + 1;
        if (at + static_cast<size_t>(w) * h > raw.size()) break;
        // The PGM height is luma plus half as many chroma rows: 72 rows are 48 of luma and 24 of
        // chroma.
        const int lumaH = h * 2 / 3;
        const int codedW = w;
        Yuv y;
        y.width = width;
        y.height = height;
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        y.data.resize(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
        uint8_t* d = y.data.data();
        const uint8_t* s = raw.data() + at;
        for (int r = 0; r < height; ++r, d += width) std::memcpy(d, s + static_cast<size_t>(r) * codedW, width);
        for (int comp = 0; comp < 2; ++comp)
            for (int r = 0; r < ch; ++r, d += cw)
                std::memcpy(d, s + static_cast<size_t>(lumaH + r) * codedW + comp * (codedW / 2), cw);
        frames.push_back(std::move(y));
        at += static_cast<size_t>(w) * h;
    }
    return frames;
}

// Pools Y, Cb and Cr into one figure. Unequal sizes or empty data give 0; identical pictures give
// 99.0 in place of infinity. If every sample is off by one, the result is about 48.1 dB.
double Psnr(const Yuv& a, const Yuv& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        double d = static_cast<double>(a.data[i]) - b.data[i];
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.data.size()) / sum);
}

// 256 is larger than any byte difference, so a size mismatch can't pass for a near match.
int MaxAbsDiff(const Yuv& a, const Yuv& b) {
    if (a.data.size() != b.data.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.data.size(); ++i) m = std::max(m, std::abs(static_cast<int>(a.data[i]) - b.data[i]));
    return m;
}

}  // namespace pictor_test
