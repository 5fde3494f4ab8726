/*
 * Draws a subpicture entry, or the button highlight over it, by mixing its colours with the
 * picture's own planes and writing the result over the packed output rows. Both entry points clip
 * their rectangle to the entry's area and give BlendRegion a look, which supplies weights and
 * colours per pixel pair. BlendRegion translates picture columns and rows to output ones and
 * passes the unscaled inside of an entry's row to the faster row routine. The highlight has to be
 * drawn after the subpicture, because it replaces what the entry left there. Nothing is remembered
 * between calls.
 */
#include "SubpictureBlend.h"

#include <algorithm>

#include "SubpictureBlendRows.h"

namespace orvex::pictor {

namespace {

// The draw flags are separate from the weights because a highlight pixel can be drawn with weight
// 0, which puts the plain picture back.
struct PairLook {
    bool draw0 = false, draw1 = false;
    std::uint32_t k0 = 0, k1 = 0;  // weights 0-16
    std::uint32_t c0 = 0, c1 = 0;  // Y | Cb << 8 | Cr << 16
};

// Weight 0 gives the picture and 16 the colour; picture 100, colour 200 and k 4 give (1200 + 800)
// >> 4 = 125.
inline std::uint8_t Mix(std::uint32_t picture, std::uint32_t colour, std::uint32_t k) {
    return static_cast<std::uint8_t>((picture * (16 - k) + colour * k) >> 4);
}

// A region of the picture (inclusive bounds, clipped by the caller to the
// picture) and the look of each pixel pair in it, drawn into the surface.
template <class Look>
void BlendRegion(const BlendSurface& s, const BlendPicture& p, const BlendGeometry& g, std::int32_t x1, std::int32_t x2,
                 std::int32_t y1, std::int32_t y2, Look&& look) {
    x2 = std::min<std::int32_t>(x2, static_cast<std::int32_t>(p.width) - 1);
    y2 = std::min<std::int32_t>(y2, static_cast<std::int32_t>(p.height) - 1);
    if (x1 > x2 || y1 > y2 || s.width < 2 || !s.data) return;
    // An offset past the picture's width cuts everything (never a read outside it).
    const std::int32_t pan = static_cast<std::int32_t>(std::min(g.panOffset, p.width));
    const std::uint32_t yAt = s.uyvy ? 1 : 0, cAt = s.uyvy ? 0 : 1;
    // Output columns of the region, in pairs from an even column.
    std::uint32_t first, last;
    // Unscaled, output column c shows picture column c + pan. With x1 = 11, x2 = 20 and pan = 4,
    // first is 7 rounded down to 6 and last is 16; column 6 shows picture column 10, outside the
    // area, and is masked out later.
    if (!g.columns) {
        if (x2 - pan < 0) return;
        first = static_cast<std::uint32_t>(std::max(x1 - pan, 0)) & ~1u;
        last = std::min(static_cast<std::uint32_t>(x2 - pan), s.width - 1);
    } else {
        const std::uint32_t* begin = g.columns;
        const std::uint32_t* end = g.columns + s.width;
        const std::uint32_t from = static_cast<std::uint32_t>(std::max(x1 - pan, 0));
        if (x2 - pan < 0) return;
        // The search needs the column map in rising order. With columns 0 0 1 2 2 3 and picture
        // columns 1 to 2 wanted, lo is index 2 and hi index 5, so output columns 2 to 4 are drawn.
        // When scaling skips all the wanted columns, lo equals hi and nothing is drawn.
        const std::uint32_t* lo = std::lower_bound(begin, end, from);
        const std::uint32_t* hi = std::upper_bound(begin, end, static_cast<std::uint32_t>(x2 - pan));
        if (lo >= hi) return;
        first = static_cast<std::uint32_t>(lo - begin) & ~1u;
        last = static_cast<std::uint32_t>(hi - begin) - 1;
    }
    if (first > last) return;
    auto column = [&](std::uint32_t c) -> std::int32_t {
        return (g.columns ? static_cast<std::int32_t>(g.columns[c]) : static_cast<std::int32_t>(c)) + pan;
    };
    // Output row of y1: the number of kept rows above it. Flags 1 1 0 1 with y1 = 3 give row 2.
    std::uint32_t out = 0;
    if (g.lineKeep) {
        for (std::int32_t r = 0; r < y1; ++r) out += g.lineKeep[r] != 0;
    } else {
        out = static_cast<std::uint32_t>(y1);
    }
    for (std::int32_t y = y1; y <= y2; ++y) {
        if (g.lineKeep && g.lineKeep[y] == 0) continue;
        // Counted before the look is asked, since a kept row without visible pixels still takes up
        // an output row.
        const std::uint32_t o = out++;
        if (o >= s.rows) break;
        if (!look.Row(y)) continue;
        std::uint8_t* d = s.data + static_cast<std::ptrdiff_t>(o) * s.pitch;
        const std::uint8_t* luma = p.luma + static_cast<std::size_t>(y) * p.width;
        const std::uint8_t* chroma = p.chroma + static_cast<std::size_t>(y / 2) * p.width;
        auto pairs = [&](std::uint32_t from, std::uint32_t to) {  // output columns [from, to], from even
            for (std::uint32_t c = from; c <= to; c += 2) {
                const std::int32_t sx0 = column(c);
                // With an odd output width the last column has no partner; -1 tells the look to
                // leave that pixel alone, as it does for columns outside the area.
                const std::int32_t sx1 = c + 1 < s.width ? column(c + 1) : -1;
                const PairLook l = look.Pair(y, sx0 >= x1 && sx0 <= x2 ? sx0 : -1, sx1 >= x1 && sx1 <= x2 ? sx1 : -1);
                std::uint8_t* q = d + 2 * static_cast<std::size_t>(c);
                if (l.draw0) {
                    // Cb and Cr lie interleaved from an even column, so picture column 13 takes
                    // its chroma from bytes 12 and 13.
                    const std::uint32_t cb = static_cast<std::uint32_t>(sx0) & ~1u;
                    q[yAt] = Mix(luma[sx0], l.c0 & 0xFF, l.k0);
                    q[cAt] = Mix(chroma[cb], (l.c0 >> 8) & 0xFF, l.k0);
                    q[cAt + 2] = Mix(chroma[cb + 1], (l.c0 >> 16) & 0xFF, l.k0);
                }
                // The odd pixel changes luma only; if it alone is drawn, the pair keeps the chroma
                // it had.
                if (l.draw1) q[yAt + 2] = Mix(luma[sx1], l.c1 & 0xFF, l.k1);
            }
        };
        // Unscaled rows run the pairs wholly inside the area through the row
        // routine; the pairs at the area's edges go one by one.
        std::uint32_t runFrom = 0, runPairs = 0;
        // Just EntryLook has RunRow. The row routine skips weight 0, which would be wrong for a
        // highlight that must restore the picture there.
        if constexpr (requires { look.RunRow(y); }) {
            // The pan must be even here: the routine takes Cb at the run's first picture column,
            // and an odd column would hold Cr.
            if (!g.columns && pan % 2 == 0) {
                const std::int32_t lo = std::max<std::int32_t>(static_cast<std::int32_t>(first), x1 - pan);
                const std::int32_t hi =
                    std::min({x2 - pan, static_cast<std::int32_t>(last), static_cast<std::int32_t>(s.width) - 1});
                // Continuing the example above, lo = 7 and hi = 16 give from = 8 and four pairs,
                // columns 8 to 15. Columns 6 to 7 and 16 are left to the pair loop.
                const std::int32_t from = (lo + 1) & ~1;
                if (hi - from >= 1) {
                    runFrom = static_cast<std::uint32_t>(from);
                    runPairs = static_cast<std::uint32_t>((hi - from + 1) / 2);
                }
            }
        }
        if (runPairs == 0) {
            pairs(first, last);
            continue;
        }
        if (runFrom > first) pairs(first, runFrom - 1);
        if constexpr (requires { look.RunRow(y); }) {
            const std::size_t sx = runFrom + static_cast<std::uint32_t>(pan);
            const auto run = look.RunRow(y);
            // The run's arrays begin at the area's first column, not at picture column 0 like the
            // planes.
            const std::size_t at = sx - static_cast<std::size_t>(run.origin);
            BlendRow()(d + 2 * static_cast<std::size_t>(runFrom), luma + sx, chroma + sx, run.contrast + at,
                       run.colour + at, runPairs, s.uyvy);
        }
        if (const std::uint32_t after = runFrom + 2 * runPairs; after <= last) pairs(after, last);
    }
}

// Shows the entry with its own weights; a pixel of weight 0 leaves the surface untouched.
struct EntryLook {
    const SubpictureEntry& e;
    bool Row(std::int32_t y) const { return e.RowVisible(y); }
    // A row's weights and colours from the area's first column.
    struct Run {
        const std::uint8_t* contrast;
        const std::uint32_t* colour;
        std::int32_t origin;
    };
    Run RunRow(std::int32_t y) const { return {e.ContrastRow(y), e.ColourRow(y), e.area.x1}; }
    PairLook Pair(std::int32_t y, std::int32_t sx0, std::int32_t sx1) const {
        PairLook l;
        const std::uint8_t* k = e.ContrastRow(y);
        const std::uint32_t* c = e.ColourRow(y);
        // Stores the weight and tests it in one go; a column of -1 stops the test before the row
        // is indexed.
        if (sx0 >= 0 && (l.k0 = k[sx0 - e.area.x1]) != 0) {
            l.draw0 = true;
            l.c0 = c[sx0 - e.area.x1];
        }
        if (sx1 >= 0 && (l.k1 = k[sx1 - e.area.x1]) != 0) {
            l.draw1 = true;
            l.c1 = c[sx1 - e.area.x1];
        }
        return l;
    }
};

struct ButtonLook {
    const SubpictureEntry& e;
    const HighlightLook& h;
    const std::array<std::uint32_t, 16>& palette;
    // The entry's visible rows do not matter here, as the highlight can give weight to codes the
    // entry left transparent.
    bool Row(std::int32_t) const { return true; }
    void One(std::int32_t y, std::int32_t sx, bool& draw, std::uint32_t& k, std::uint32_t& colour) const {
        if (sx < 0) return;
        const std::size_t at = static_cast<std::size_t>(sx - e.area.x1);
        const std::uint8_t code = e.CodeRow(y)[at];
        k = h.weight[code];
        // If the highlight's weight is 0 but the entry drew here, the pixel is still drawn, and
        // Mix with k = 0 writes the picture over the entry's colour. If both are 0, the surface
        // stays.
        draw = k != 0 || e.ContrastRow(y)[at] != 0;
        colour = palette[h.colour[code] & 15];
    }
    PairLook Pair(std::int32_t y, std::int32_t sx0, std::int32_t sx1) const {
        PairLook l;
        One(y, sx0, l.draw0, l.k0, l.c0);
        One(y, sx1, l.draw1, l.k1, l.c1);
        return l;
    }
};

}  // namespace

void BlendSubpicture(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                     const SubpictureEntry& entry) {
    // An entry without a visible row has both rows past its area.
    if (entry.transparent || entry.firstRow > entry.area.y2) return;
    BlendRegion(surface, picture, geometry, entry.area.x1, entry.area.x2, std::max(entry.firstRow, entry.area.y1),
                std::min(entry.lastRow, entry.area.y2), EntryLook{entry});
}

void BlendHighlight(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                    const SubpictureEntry& entry, const HighlightLook& highlight,
                    const std::array<std::uint32_t, 16>& palette) {
    // The button's columns and rows, inclusive, inside the entry's area.
    const std::int32_t left = std::max(highlight.left, entry.area.x1);
    const std::int32_t right = std::min(highlight.right, entry.area.x2);
    const std::int32_t top = std::max(highlight.top, entry.area.y1);
    const std::int32_t bottom = std::min(highlight.bottom, entry.area.y2);
    // A button that misses the area leaves left > right or top > bottom, which BlendRegion answers
    // by drawing nothing.
    BlendRegion(surface, picture, geometry, left, right, top, bottom,
                ButtonLook{entry, highlight, palette});
}

}  // namespace orvex::pictor
