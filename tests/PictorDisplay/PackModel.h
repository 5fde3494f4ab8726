#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "DisplayKernels.h"

// A plain model of the overlay packers, written line by line from the
// definitions of the packed byte orders, the averages and the line rules,
// without the packers' pointer walks; and the case generator and buffers the
// packer tests share. Buffers are exact-size vectors, so AddressSanitizer
// reports any byte a packer touches beyond its contract.
namespace orvex::pictor::model {

enum class Kind { Weave, Interp };
enum class Averaging { Truncating, Rounding };

struct PackCase {
    Kind kind = Kind::Interp;
    bool lineDrop = false;
    bool uyvy = false;
    int signs = 7;
    std::uint32_t width = 8;
    std::uint32_t rows = 4;
    std::int32_t dstSkip = 0;
    std::int32_t srcSkip = 0;
    std::uint8_t lumaOffset = 0, cbOffset = 0, crOffset = 0;
    std::vector<std::uint32_t> keep;  // rows entries
    std::vector<std::uint8_t> luma;   // exact: (rows - 1) * stride + width
    std::vector<std::uint8_t> chroma; // exact: (rows / 2 - 1) * stride + width

    std::int32_t src_stride() const { return static_cast<std::int32_t>(width) + srcSkip; }
    std::int32_t pitch() const { return 2 * static_cast<std::int32_t>(width) + dstSkip; }
    // Output bytes: every row the case may write, the last without its skip.
    std::size_t dest_size() const { return (rows - 1) * static_cast<std::size_t>(pitch()) + 2 * width; }
    std::string describe() const {
        return std::string(kind == Kind::Weave ? "weave" : "interp") + (lineDrop ? " linedrop" : "") +
               (uyvy ? " uyvy" : " yuy2") + " signs " + std::to_string(signs) + " width " + std::to_string(width) +
               " rows " + std::to_string(rows) + " dstSkip " + std::to_string(dstSkip) + " srcSkip " +
               std::to_string(srcSkip) + " offsets " + std::to_string(lumaOffset) + "/" + std::to_string(cbOffset) +
               "/" + std::to_string(crOffset);
    }
};

inline std::uint8_t average(Averaging a, std::uint8_t x, std::uint8_t y) {
    return a == Averaging::Truncating ? static_cast<std::uint8_t>(x / 2 + y / 2)
                                      : static_cast<std::uint8_t>((x + y + 1) / 2);
}

inline std::uint8_t offset(std::uint8_t v, std::uint8_t by, bool add) {
    const int r = add ? v + by : v - by;
    return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// One packed row from luma bytes Y and chroma bytes C (Cb at even, Cr at odd
// positions) after averaging: offsets, then YUY2 (Y0 Cb Y1 Cr) or UYVY
// (Cb Y0 Cr Y1).
inline std::vector<std::uint8_t> pack_line(const PackCase& c, const std::vector<std::uint8_t>& y,
                                           const std::vector<std::uint8_t>& ch) {
    std::vector<std::uint8_t> out(2 * c.width);
    for (std::uint32_t i = 0; i < c.width; ++i) {
        const std::uint8_t yy = offset(y[i], c.lumaOffset, c.signs & 4);
        const std::uint8_t cc = i % 2 == 0 ? offset(ch[i], c.cbOffset, c.signs & 2) : offset(ch[i], c.crOffset, c.signs & 1);
        out[2 * i + (c.uyvy ? 1 : 0)] = yy;
        out[2 * i + (c.uyvy ? 0 : 1)] = cc;
    }
    return out;
}

inline std::vector<std::uint8_t> luma_row(const PackCase& c, std::uint32_t r) {
    const auto* p = c.luma.data() + r * static_cast<std::size_t>(c.src_stride());
    return {p, p + c.width};
}
inline std::vector<std::uint8_t> chroma_row(const PackCase& c, std::uint32_t r) {
    const auto* p = c.chroma.data() + r * static_cast<std::size_t>(c.src_stride());
    return {p, p + c.width};
}
inline std::vector<std::uint8_t> average_rows(Averaging a, const std::vector<std::uint8_t>& x,
                                              const std::vector<std::uint8_t>& y) {
    std::vector<std::uint8_t> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = average(a, x[i], y[i]);
    return out;
}

// The expected output buffer, starting from `initial` (the bytes the buffer
// held before the call; untouched bytes must stay as they were).
// Weave: source line k shows luma row k with chroma row k / 2.
// Interpolating: source line k < R - 2 shows avg(luma k, luma k + 1) with
// avg(chroma k / 2, chroma k / 2 + 1); lines R - 2 and R - 1 both show
// avg(luma R - 2, luma R - 1) with chroma row R / 2 - 1 as it stands.
// Placement: each written line goes to the next output row; a dropped line
// (flag 0, line drop only) takes no row. Exception, interpolating: line
// R - 1 goes dupOffset bytes after the row where line R - 2 went or would
// have gone.
inline std::vector<std::uint8_t> expected_output(const PackCase& c, Averaging a, std::int32_t dupOffset,
                                                 std::vector<std::uint8_t> out) {
    const std::uint32_t R = c.rows;
    std::size_t at = 0;  // byte position of the next output row
    const auto kept = [&](std::uint32_t k) { return !c.lineDrop || c.keep[k] != 0; };
    const auto write = [&](std::size_t pos, const std::vector<std::uint8_t>& line) {
        for (std::size_t i = 0; i < line.size(); ++i) out.at(pos + i) = line[i];
    };
    for (std::uint32_t k = 0; k < R; ++k) {
        std::vector<std::uint8_t> line;
        if (c.kind == Kind::Weave) {
            line = pack_line(c, luma_row(c, k), chroma_row(c, k / 2));
        } else if (k < R - 2) {
            line = pack_line(c, average_rows(a, luma_row(c, k), luma_row(c, k + 1)),
                             average_rows(a, chroma_row(c, k / 2), chroma_row(c, k / 2 + 1)));
        } else {
            line = pack_line(c, average_rows(a, luma_row(c, R - 2), luma_row(c, R - 1)), chroma_row(c, R / 2 - 1));
        }
        if (c.kind == Kind::Interp && k == R - 1) {
            if (kept(k)) write(at + dupOffset, line);
        } else if (kept(k)) {
            write(at, line);
            if (!(c.kind == Kind::Interp && k == R - 2)) at += c.pitch();
        }
    }
    return out;
}

inline void fill_random(std::vector<std::uint8_t>& v, std::mt19937& rng, int style) {
    for (auto& b : v) {
        const unsigned r = rng();
        switch (style) {
        case 0: b = static_cast<std::uint8_t>(r); break;
        case 1: b = (r & 1) ? 255 : 0; break;                                    // extremes: offsets saturate
        default: b = static_cast<std::uint8_t>((r & 1) ? 254 + (r >> 1) % 2 : (r >> 1) % 3); break;  // near the ends, odd and even
        }
    }
}

// A random case of the given kind; the style of the source bytes and the
// offsets varies so saturation and odd averages are all reached.
inline PackCase random_case(std::mt19937& rng, Kind kind, bool lineDrop, bool uyvy, int signs) {
    PackCase c;
    c.kind = kind;
    c.lineDrop = lineDrop;
    c.uyvy = uyvy;
    c.signs = signs;
    static constexpr std::uint32_t kWidths[] = {8, 16, 24, 32, 40, 56, 72, 120, 136};
    c.width = kWidths[rng() % std::size(kWidths)];
    const std::uint32_t minRows = kind == Kind::Weave ? 2 : 4;
    c.rows = minRows + 2 * (rng() % 6);
    static constexpr std::int32_t kSkips[] = {0, 1, 3, 8, 17, 64};
    c.dstSkip = kSkips[rng() % std::size(kSkips)];
    c.srcSkip = kSkips[rng() % std::size(kSkips)];
    const int offsetStyle = static_cast<int>(rng() % 4);
    const auto pick = [&]() -> std::uint8_t {
        switch (offsetStyle) {
        case 0: return static_cast<std::uint8_t>(rng() % 51);  // what the colour settings give
        case 1: return 255;
        case 2: return static_cast<std::uint8_t>(rng());
        default: return 0;
        }
    };
    c.lumaOffset = pick();
    c.cbOffset = pick();
    c.crOffset = pick();
    c.keep.resize(c.rows);
    const int keepStyle = static_cast<int>(rng() % 4);
    for (std::uint32_t k = 0; k < c.rows; ++k) {
        switch (keepStyle) {
        case 0: c.keep[k] = 1; break;
        case 1: c.keep[k] = (k % 2 == 0) ? 1 : 0; break;
        case 2: c.keep[k] = 0; break;
        default: c.keep[k] = (rng() % 3 == 0) ? 0 : (rng() | 1); break;  // any non-zero word keeps
        }
    }
    const std::size_t stride = static_cast<std::size_t>(c.src_stride());
    c.luma.resize((c.rows - 1) * stride + c.width);
    c.chroma.resize((c.rows / 2 - 1) * stride + c.width);
    const int style = static_cast<int>(rng() % 3);
    fill_random(c.luma, rng, style);
    fill_random(c.chroma, rng, style);
    return c;
}

inline PackContext context_of(const PackCase& c) {
    PackContext context;
    SetColourAdjust(context.offsets, c.lumaOffset, c.cbOffset, c.crOffset);
    context.lineKeep = c.keep.data();
    return context;
}

// The output buffer before a call: a pattern that no packer writes by
// chance in every byte.
inline std::vector<std::uint8_t> initial_output(const PackCase& c) {
    std::vector<std::uint8_t> out(c.dest_size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    return out;
}

// Runs a packer of the case's kind on a buffer pre-filled with the pattern.
inline std::vector<std::uint8_t> run(const PackCase& c, WeavePackFn weave, InterpPackFn interp) {
    std::vector<std::uint8_t> out = initial_output(c);
    const PackContext context = context_of(c);
    if (c.kind == Kind::Weave) {
        weave(out.data(), c.luma.data(), c.chroma.data(), c.width, c.rows, c.dstSkip, c.srcSkip, context);
    } else {
        interp(out.data(), c.luma.data(), c.chroma.data(), c.width, c.rows, c.dstSkip, c.srcSkip, c.pitch(), context);
    }
    return out;
}

inline std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                                    std::int32_t pitch) {
    if (got.size() != want.size()) return "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            return "row " + std::to_string(i / pitch) + " byte " + std::to_string(i % pitch) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    }
    return {};
}

}  // namespace orvex::pictor::model
