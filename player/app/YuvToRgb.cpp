/*
 * Converts packed 4:2:2 pixels to 32-bit RGB, a row at a time. Pictures and areas step through
 * their lines and hand each to a row routine, by default the last one YuvRowConverters lists for
 * this processor. YuvToRgb32 does single pixels, including an area's odd first pixel.
 */
#include "YuvToRgb.h"

#include <algorithm>

#include "CpuLevel.h"

namespace app {

// Adding 128 before the shift rounds to nearest. Y 235 with neutral chroma gives (298 * 219 + 128)
// >> 8 = 255, and Y 16 gives 0; sums outside the range are clamped.
std::uint32_t YuvToRgb32(int y, int u, int v) {
    const int c = y - 16, d = u - 128, e = v - 128;
    auto clip = [](int x) { return static_cast<std::uint32_t>(std::clamp(x >> 8, 0, 255)); };
    const std::uint32_t r = clip(298 * c + 409 * e + 128);
    const std::uint32_t g = clip(298 * c - 100 * d - 208 * e + 128);
    const std::uint32_t b = clip(298 * c + 516 * d + 128);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void ConvertYuvRowPortable(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format) {
    // Byte offsets of Y0, U, Y1, V within a pair.
    const int y0 = format == PackedYuv::Yuy2 ? 0 : 1;
    const int u = format == PackedYuv::Yuy2 ? 1 : 0;
    const int v = u + 2;
    int x = 0;
    for (; x + 1 < width; x += 2, src += 4) {
        dst[x] = YuvToRgb32(src[y0], src[u], src[v]);
        dst[x + 1] = YuvToRgb32(src[y0 + 2], src[u], src[v]);
    }
    // The last pixel of an odd width still reads its pair's U and V, so the source row must hold
    // all four bytes of that pair.
    if (x < width) dst[x] = YuvToRgb32(src[y0], src[u], src[v]);
}

std::vector<YuvRowConverter> YuvRowConverters() {
    std::vector<YuvRowConverter> rows{ConvertYuvRowPortable};
    [[maybe_unused]] const platform::CpuLevel level = platform::process_cpu_level();
#if defined(__SSE2__)
    if (level >= platform::CpuLevel::Sse2) rows.push_back(ConvertYuvRowSse2);
#endif
#if defined(__x86_64__)
    if (level >= platform::CpuLevel::Avx2) rows.push_back(ConvertYuvRowAvx2);
#endif
    return rows;
}

YuvRowConverter BestYuvRowConverter() {
    // Relies on the list's order, slowest first. The portable routine is always in it, so back()
    // is valid.
    static const YuvRowConverter best = YuvRowConverters().back();
    return best;
}

void ConvertYuvPicture(const std::uint8_t* src, std::ptrdiff_t src_pitch, std::uint8_t* dst, std::ptrdiff_t dst_pitch,
                       int width, int height, PackedYuv format, YuvRowConverter row) {
    for (int line = 0; line < height; ++line)
        row(src + line * src_pitch, reinterpret_cast<std::uint32_t*>(dst + line * dst_pitch), width, format);
}

void ConvertYuvArea(const std::uint8_t* src, std::ptrdiff_t src_pitch, int left, int top, int width, int height,
                    std::uint8_t* dst, std::ptrdiff_t dst_pitch, PackedYuv format, YuvRowConverter row) {
    if (width <= 0 || height <= 0) return;
    const bool odd = left % 2 != 0;
    // Byte offsets of Y1, U and V within a pair, for an odd first pixel.
    const int y1 = format == PackedYuv::Yuy2 ? 2 : 3, u = format == PackedYuv::Yuy2 ? 1 : 0, v = u + 2;
    for (int line = 0; line < height; ++line) {
        // Rounds down to the pair's start: for `left` 5 the pair begins at pixel 4, byte 8. Pixel
        // 5 is converted alone and the row routine starts at pixel 6, since it expects a whole
        // pair first.
        const std::uint8_t* in = src + (top + line) * src_pitch + (left & ~1) * 2;
        auto* out = reinterpret_cast<std::uint32_t*>(dst + line * dst_pitch);
        if (odd) {
            *out++ = YuvToRgb32(in[y1], in[u], in[v]);
            in += 4;
        }
        // An odd start with a width of 1 is already finished, so no row call is made.
        if (width > (odd ? 1 : 0)) row(in, out, width - (odd ? 1 : 0), format);
    }
}

}  // namespace app
