#include "YuvToRgb.h"

#include <algorithm>

namespace app {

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
    if (x < width) dst[x] = YuvToRgb32(src[y0], src[u], src[v]);
}

YuvRowConverter BestYuvRowConverter() {
#if defined(__SSE2__)
    return ConvertYuvRowSse2;
#else
    return ConvertYuvRowPortable;
#endif
}

void ConvertYuvPicture(const std::uint8_t* src, std::ptrdiff_t src_pitch, std::uint8_t* dst, std::ptrdiff_t dst_pitch,
                       int width, int height, PackedYuv format, YuvRowConverter row) {
    for (int line = 0; line < height; ++line)
        row(src + line * src_pitch, reinterpret_cast<std::uint32_t*>(dst + line * dst_pitch), width, format);
}

}  // namespace app
