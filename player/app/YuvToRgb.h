#pragma once
// Packed 4:2:2 pictures (YUY2 or UYVY, as the overlay holds them) to 32-bit
// RGB (QImage::Format_RGB32: bytes B, G, R, 0xFF in memory). Studio-range
// BT.601 with the usual integer weights:
//   C = Y - 16, D = U - 128, E = V - 128
//   R = clip((298 C + 409 E + 128) >> 8)
//   G = clip((298 C - 100 D - 208 E + 128) >> 8)
//   B = clip((298 C + 516 D + 128) >> 8)
// Both pixels of a pair take the pair's chroma. The portable, SSE2 and AVX2
// routines give the same bytes; the fastest the processor has is used.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

enum class PackedYuv { Yuy2, Uyvy };

// One row of `width` pixels; an odd width converts its last pixel alone.
using YuvRowConverter = void (*)(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format);

void ConvertYuvRowPortable(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format);
#if defined(__SSE2__)
void ConvertYuvRowSse2(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format);
#endif
#if defined(__x86_64__)
// Built for AVX2 alone: call it only where the processor has it.
void ConvertYuvRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format);
#endif

// Every routine this processor runs, portable first, fastest last; the
// process's processor level (ORVEX_CPU_LEVEL) may hold it lower.
std::vector<YuvRowConverter> YuvRowConverters();
// The fastest of them, chosen once.
YuvRowConverter BestYuvRowConverter();

// A whole picture: `height` rows, source rows `src_pitch` bytes apart,
// destination rows `dst_pitch` bytes apart.
void ConvertYuvPicture(const std::uint8_t* src, std::ptrdiff_t src_pitch, std::uint8_t* dst, std::ptrdiff_t dst_pitch,
                       int width, int height, PackedYuv format, YuvRowConverter row = BestYuvRowConverter());

// Part of a picture: the `width` x `height` pixels from (`left`, `top`) of
// the picture at `src` (its row 0, pixel 0) to `dst` (where pixel (`left`,
// `top`) goes). An odd `left` starts inside a pixel pair and takes that
// pair's chroma, as the whole picture's conversion would.
void ConvertYuvArea(const std::uint8_t* src, std::ptrdiff_t src_pitch, int left, int top, int width, int height,
                    std::uint8_t* dst, std::ptrdiff_t dst_pitch, PackedYuv format,
                    YuvRowConverter row = BestYuvRowConverter());

// One pixel, for tests and references.
std::uint32_t YuvToRgb32(int y, int u, int v);

}  // namespace app
