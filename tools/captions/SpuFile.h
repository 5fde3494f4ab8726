#pragma once
// Reads the subtitle units of one subpicture stream out of an MPEG program
// stream (as spumux writes it) and decodes their run-length bitmaps. A test
// and tool helper: it trusts well-formed input and skips what it cannot
// parse.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::captions_tools {

struct SubtitleBitmap {
    std::int64_t pts = 0;  // 90 kHz, of the unit
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // display area, inclusive
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // 2-bit values, width x height
    std::array<std::uint8_t, 4> colour{};    // palette index per pixel value
    std::array<std::uint8_t, 4> contrast{};  // 0-15 per pixel value
};

// Every unit of sub-stream 0x20 + stream in the file, in file order.
std::vector<SubtitleBitmap> ReadSubtitleBitmaps(const std::string& path, int stream = 0);

// The grey image the caption hand-off builds: per pixel the luma of its
// colour when its contrast is not 0, else 0, in rows of width rounded up to
// 16. luma[i] is the luma of palette entry i.
std::vector<std::uint16_t> LumaImage(const SubtitleBitmap& unit, const std::array<std::uint8_t, 16>& luma,
                                     int* stride);

}  // namespace orvex::captions_tools
