#pragma once
// Test helpers: decode a file with our decoder and with the reference
// decoders (ffmpeg, mpeg2dec) run at test time, and compare pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace pictor_test {

// One picture as planar 4:2:0 bytes of its display size.
struct Yuv {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;  // Y, then Cb, then Cr
};

std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFile(const std::string& path);
bool HaveTool(const char* name);

// Our decoder: every output picture in display order, decoded with the
// process's kernels, or with those of processor group `group` (0..3).
std::vector<Yuv> DecodeWithPictor(const std::vector<uint8_t>& stream, int group = -1);
// ffmpeg's decoder (-f rawvideo -pix_fmt yuv420p), one thread.
std::vector<Yuv> DecodeWithFfmpeg(const std::string& path, int width, int height);
// libmpeg2's mpeg2dec (-o pgm-like planar dump).
std::vector<Yuv> DecodeWithMpeg2dec(const std::string& path, int width, int height);

double Psnr(const Yuv& a, const Yuv& b);
int MaxAbsDiff(const Yuv& a, const Yuv& b);

}  // namespace pictor_test
