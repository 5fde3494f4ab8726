// The length of an MPEG video elementary stream from its GOP time codes:
// the first GOP's near the start, the last GOP's near the end, and the
// pictures that follow the last GOP header. Variable bit rate streams state
// only a peak rate in their sequence header, so the bit rate alone gives
// them far too short a length.
#include <algorithm>
#include <string>
#include <vector>

#include "MediaProbe.h"

namespace filereel {
namespace {

constexpr std::size_t kHeadBytes = 256 * 1024;
constexpr std::int64_t kTailWindow = 256 * 1024;
// The tail is searched back this far at most for a GOP header.
constexpr std::int64_t kTailLimit = 8 * 1024 * 1024;

// Pictures a second by frame_rate_code, as numerator / denominator.
struct FrameRate {
    std::uint32_t num, den;
};
constexpr FrameRate kFrameRates[9] = {{0, 1},     {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                      {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};

// Pictures counted by a GOP time code at a whole number of pictures a
// second (drop-frame codes leave out two picture numbers a minute, but
// every tenth).
std::int64_t time_code_pictures(const std::uint8_t* p, std::uint32_t per_second) {
    const std::uint32_t code = (std::uint32_t{p[0]} << 17) | (std::uint32_t{p[1]} << 9) | (std::uint32_t{p[2]} << 1) | (p[3] >> 7);
    const bool drop = code >> 24;
    const std::int64_t hours = (code >> 19) & 31, minutes = (code >> 13) & 63, seconds = (code >> 6) & 63, pictures = code & 63;
    std::int64_t total = ((hours * 60 + minutes) * 60 + seconds) * per_second + pictures;
    if (drop) {
        const std::int64_t all_minutes = hours * 60 + minutes;
        total -= 2 * (all_minutes - all_minutes / 10);
    }
    return total;
}

std::vector<std::uint8_t> read_bytes(ByteSource& source, std::int64_t at, std::size_t n) {
    std::vector<std::uint8_t> b(n);
    const std::int64_t got = source.read_at(at, b.data(), n);
    b.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return b;
}

// Offset of the first start code `code` in b from `from`; npos when none.
std::size_t find_code(const std::vector<std::uint8_t>& b, std::uint8_t code, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code) return i;
    return std::string::npos;
}

}  // namespace

std::uint64_t video_time_code_span_ms(ByteSource& source) {
    const std::vector<std::uint8_t> head = read_bytes(source, 0, kHeadBytes);
    const std::size_t sequence = find_code(head, 0xB3);
    if (sequence == std::string::npos || sequence + 8 > head.size()) return 0;
    const FrameRate rate = kFrameRates[std::min<std::size_t>(head[sequence + 7] & 15, 8)];
    if (rate.num == 0) return 0;
    const std::uint32_t per_second = (rate.num + rate.den - 1) / rate.den;
    const std::size_t first_gop = find_code(head, 0xB8, sequence);
    if (first_gop == std::string::npos || first_gop + 8 > head.size()) return 0;
    const std::int64_t first = time_code_pictures(&head[first_gop + 4], per_second);

    // The last GOP header: windows moving back from the end, overlapping by
    // a header's bytes.
    const std::int64_t size = source.size();
    for (std::int64_t end = size; end > 0 && size - end < kTailLimit; end -= kTailWindow - 8) {
        const std::int64_t start = std::max<std::int64_t>(0, end - kTailWindow);
        const std::vector<std::uint8_t> tail = read_bytes(source, start, static_cast<std::size_t>(end - start));
        std::size_t last = std::string::npos;
        for (std::size_t at = find_code(tail, 0xB8); at != std::string::npos; at = find_code(tail, 0xB8, at + 4))
            if (at + 8 <= tail.size()) last = at;
        if (last == std::string::npos) {
            if (start == 0) return 0;
            continue;
        }
        // The pictures from the last GOP header to the end of the file.
        const std::vector<std::uint8_t> rest = read_bytes(source, start + static_cast<std::int64_t>(last), kTailLimit);
        std::int64_t pictures = 0;
        for (std::size_t at = find_code(rest, 0x00); at != std::string::npos; at = find_code(rest, 0x00, at + 4)) ++pictures;
        const std::int64_t frames = time_code_pictures(&tail[last + 4], per_second) - first + pictures;
        if (frames <= 0) return 0;
        return static_cast<std::uint64_t>(frames) * 1000 * rate.den / rate.num;
    }
    return 0;
}

}  // namespace filereel
