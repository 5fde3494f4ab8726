// Blending into packed frames: the arithmetic, the geometries and pan-scan,
// the button highlight, and the frame against ffmpeg's overlay of the same
// spumux-made stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "SubpictureBlend.h"
#include "SubpictureBlendRows.h"
#include "SubpictureSupport.h"

using namespace orvex::pictor;
using namespace subpicture_test;

namespace {

// A flat picture and its packed rows.
struct Frame {
    std::uint32_t width, height;
    Bytes luma, chroma, packed;
    bool uyvy = false;

    Frame(std::uint32_t w, std::uint32_t h, std::uint8_t y = 100, std::uint8_t cb = 120, std::uint8_t cr = 130)
        : width(w), height(h), luma(w * h, y), chroma(w * h / 2), packed(2 * w * h) {
        for (std::size_t i = 0; i < chroma.size(); i += 2) {
            chroma[i] = cb;
            chroma[i + 1] = cr;
        }
    }
    // Packs every row unscaled (a pack of the picture as the render thread's).
    void Pack(bool asUyvy) {
        uyvy = asUyvy;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* q = &packed[2 * (y * width + x)];
                q[uyvy ? 1 : 0] = luma[y * width + x];
                q[uyvy ? 0 : 1] = chroma[(y / 2) * width + (x & ~1u) + (x & 1)];
            }
        }
    }
    BlendSurface Surface(std::uint32_t outWidth = 0, std::uint32_t rows = 0) {
        return {packed.data(), static_cast<std::int32_t>(2 * width), outWidth ? outWidth : width,
                rows ? rows : height, uyvy};
    }
    BlendPicture Picture() const { return {luma.data(), chroma.data(), width, height}; }
    std::uint8_t Y(std::uint32_t x, std::uint32_t y) const { return packed[2 * (y * width + x) + (uyvy ? 1 : 0)]; }
    std::uint8_t C(std::uint32_t x, std::uint32_t y) const { return packed[2 * (y * width + x) + (uyvy ? 0 : 1)]; }
};

// An entry over x1..x2, y1..y2 with one weight and colour everywhere.
SubpictureEntry FlatEntry(std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2, std::uint8_t k,
                          std::uint32_t colour, std::uint8_t code = 1) {
    SubpictureEntry e;
    e.area = {x1, y1, x2, y2};
    e.stride = (e.area.Width() + 15) & ~15u;
    const std::size_t cells = std::size_t{e.stride} * static_cast<std::size_t>(y2 - y1 + 1);
    e.colour.assign(cells, colour);
    e.contrast.assign(cells, k);
    e.code.assign(cells, code);
    e.rowVisible.assign(static_cast<std::size_t>(y2 - y1 + 1), k != 0);
    e.evenX1 = (x1 + 1) & ~1;
    e.evenX2 = (x2 + 1) & ~1;
    e.firstRow = k ? y1 : y2 + 1;
    e.lastRow = k ? y2 : y2 + 1;
    e.opaque = k == 0 || k == 16;
    e.transparent = k == 0;
    return e;
}

constexpr std::uint32_t kColour = 200 | 50 << 8 | 60 << 16;  // Y 200, Cb 50, Cr 60

TEST(SubpictureBlend, WeightsMixPictureAndColourInBothByteOrders) {
    struct Case {
        std::uint8_t k;
        std::uint8_t y, cb, cr;
    };
    for (bool uyvy : {false, true}) {
        for (const Case& c : {Case{16, 200, 50, 60}, Case{0, 100, 120, 130},
                              Case{8, (100 * 8 + 200 * 8) >> 4, (120 * 8 + 50 * 8) >> 4, (130 * 8 + 60 * 8) >> 4}}) {
            SCOPED_TRACE(testing::Message() << "uyvy " << uyvy << " k " << int(c.k));
            Frame f(32, 4);
            f.Pack(uyvy);
            BlendSubpicture(f.Surface(), f.Picture(), {}, FlatEntry(4, 11, 1, 2, c.k, kColour));
            EXPECT_EQ(f.Y(4, 1), c.y);
            EXPECT_EQ(f.Y(11, 2), c.y);
            EXPECT_EQ(f.C(4, 1), c.cb);
            EXPECT_EQ(f.C(5, 1), c.cr);
            EXPECT_EQ(f.Y(3, 1), 100);   // outside the area
            EXPECT_EQ(f.Y(12, 1), 100);
            EXPECT_EQ(f.Y(4, 0), 100);
            EXPECT_EQ(f.Y(4, 3), 100);
        }
    }
}

// An entry whose rows are all invisible (not transparent by its four
// contrasts, as with change maps) draws nothing and reads nothing past it.
TEST(SubpictureBlend, EntryWithoutVisibleRowsDrawsNothing) {
    Frame f(32, 8);
    f.Pack(false);
    SubpictureEntry e = FlatEntry(4, 11, 1, 2, 0, kColour);
    e.transparent = false;
    BlendSubpicture(f.Surface(), f.Picture(), {}, e);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) ASSERT_EQ(f.Y(x, y), 100);
}

// Mixing is from the picture's planes, not from what the surface holds.
TEST(SubpictureBlend, MixesWithThePictureNotAnEarlierBlend) {
    Frame f(32, 4);
    f.Pack(false);
    const SubpictureEntry half = FlatEntry(4, 11, 1, 2, 8, kColour);
    BlendSubpicture(f.Surface(), f.Picture(), {}, half);
    BlendSubpicture(f.Surface(), f.Picture(), {}, half);
    EXPECT_EQ(f.Y(4, 1), (100 * 8 + 200 * 8) >> 4);
}

// With pan-scan on a 720-pixel picture and a 540-pixel window, a subpicture
// at column 50 starts at output column 0 with its first 40 columns cut.
TEST(SubpictureBlend, PanScanShiftsAndCutsTheArea) {
    Frame f(720, 4);
    f.Pack(false);
    SubpictureEntry e = FlatEntry(50, 149, 0, 1, 16, kColour);
    for (std::int32_t x = 0; x < 100; ++x) e.colour[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(x);
    // Output row pitch stays the picture's; 540 pixels are shown.
    BlendSubpicture(f.Surface(540), f.Picture(), {.panOffset = 90}, e);
    EXPECT_EQ(f.Y(0, 0), 40);   // entry column 40 = picture column 90
    EXPECT_EQ(f.Y(59, 0), 99);  // entry column 99 = picture column 149
    EXPECT_EQ(f.Y(60, 0), 100);
    // An offset beyond the picture (a window wider than the picture) draws nothing.
    f.Pack(false);
    BlendSubpicture(f.Surface(540), f.Picture(), {.panOffset = 0xFFFFFFF0u}, e);
    BlendSubpicture(f.Surface(540), f.Picture(), {.panOffset = 800}, e);
    for (std::uint32_t x = 0; x < 540; ++x) ASSERT_EQ(f.Y(x, 0), 100) << x;
}

TEST(SubpictureBlend, RowsAndColumnsFollowTheScaleMaps) {
    Frame f(32, 8);
    f.Pack(false);
    SubpictureEntry e = FlatEntry(0, 31, 0, 7, 16, kColour);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            e.colour[static_cast<std::size_t>(y) * e.stride + static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(10 * y + x);
    // Rows 1, 4 and 6 dropped; output column c shows picture column 2c.
    const std::uint32_t keep[8] = {1, 0, 1, 1, 0, 1, 0, 1};
    std::uint32_t columns[17];
    for (std::uint32_t c = 0; c < 17; ++c) columns[c] = 2 * c;
    BlendSubpicture(f.Surface(16, 5), f.Picture(), {.lineKeep = keep}, e);
    EXPECT_EQ(f.Y(0, 1), 20);  // output row 1 = picture row 2
    EXPECT_EQ(f.Y(3, 3), 53);  // output row 3 = picture row 5
    EXPECT_EQ(f.Y(5, 4), 75);  // output row 4 = picture row 7
    f.Pack(false);
    BlendSubpicture(f.Surface(16, 5), f.Picture(), {.lineKeep = keep, .columns = columns}, e);
    EXPECT_EQ(f.Y(0, 1), 20);
    EXPECT_EQ(f.Y(3, 3), 56);
    EXPECT_EQ(f.Y(15, 4), 100);  // column 30 of row 7
    EXPECT_EQ(f.Y(16, 4), 100);  // beyond the output width: untouched
}

TEST(SubpictureBlend, OpaqueAndHalfEntriesCoverTheSameRows) {
    for (std::uint8_t k : {std::uint8_t{16}, std::uint8_t{8}}) {
        Frame f(32, 8);
        f.Pack(false);
        BlendSubpicture(f.Surface(), f.Picture(), {}, FlatEntry(2, 9, 2, 5, k, kColour));
        for (std::uint32_t y = 0; y < 8; ++y) EXPECT_EQ(f.Y(2, y) != 100, y >= 2 && y <= 5) << "row " << y;
    }
}

// The highlight lights exactly the button's columns and rows (inclusive),
// clipped to the area, whatever the parity of each edge; a pair's chroma
// follows its even pixel.
TEST(SubpictureBlend, HighlightCoversExactlyTheButtonRectangle) {
    struct Case {
        std::int32_t left, top, right, bottom;
    };
    const SubpictureEntry e = FlatEntry(3, 26, 1, 6, 16, kColour, 2);
    std::array<std::uint32_t, 16> palette{};
    palette[7] = 30 | 40 << 8 | 50 << 16;
    HighlightLook h;
    h.colour[2] = 7;
    h.weight[2] = 16;
    for (bool uyvy : {false, true}) {
        for (const Case& c : {Case{4, 2, 19, 5}, Case{5, 2, 19, 4}, Case{4, 1, 18, 6}, Case{5, 3, 18, 3},
                              Case{7, 2, 7, 5}, Case{8, 2, 8, 5}, Case{0, 0, 31, 7}, Case{1, 0, 25, 7},
                              Case{2, 2, 27, 2}, Case{26, 1, 29, 6}}) {
            SCOPED_TRACE(testing::Message() << (uyvy ? "UYVY" : "YUY2") << " button " << c.left << "," << c.top
                                            << " .. " << c.right << "," << c.bottom);
            Frame f(32, 8);
            f.Pack(uyvy);
            h.left = c.left;
            h.top = c.top;
            h.right = c.right;
            h.bottom = c.bottom;
            BlendHighlight(f.Surface(), f.Picture(), {}, e, h, palette);
            const auto lit = [&](std::int32_t x, std::int32_t y) {
                return x >= std::max(c.left, e.area.x1) && x <= std::min(c.right, e.area.x2) &&
                       y >= std::max(c.top, e.area.y1) && y <= std::min(c.bottom, e.area.y2);
            };
            std::size_t wrong = 0;
            for (std::int32_t y = 0; y < 8; ++y) {
                for (std::int32_t x = 0; x < 32; ++x) {
                    const bool in = lit(x, y);
                    const bool chromaLit = lit(x & ~1, y);
                    const std::uint8_t wantC = chromaLit ? (x % 2 ? 50 : 40) : (x % 2 ? 130 : 120);
                    if (f.Y(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) != (in ? 30 : 100) ||
                        f.C(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) != wantC) {
                        ADD_FAILURE() << "pixel " << x << "," << y << (in ? " not lit" : " lit");
                        if (++wrong > 8) return;
                    }
                }
            }
        }
    }
}

TEST(SubpictureBlend, HighlightWeightZeroShowsThePictureThroughTheEntry) {
    Frame f(32, 8);
    f.Pack(false);
    const SubpictureEntry e = FlatEntry(4, 19, 2, 5, 16, kColour, 2);
    std::array<std::uint32_t, 16> palette{};
    palette[7] = 30 | 40 << 8 | 50 << 16;
    HighlightLook h;
    h.left = 7;
    h.top = 0;
    h.right = 30;
    h.bottom = 3;
    h.colour[2] = 7;
    h.weight[2] = 0;
    BlendSubpicture(f.Surface(), f.Picture(), {}, e);
    BlendHighlight(f.Surface(), f.Picture(), {}, e, h, palette);
    EXPECT_EQ(f.Y(8, 2), 100);
    EXPECT_EQ(f.Y(7, 2), 100);
    EXPECT_EQ(f.Y(6, 2), 200);  // left of the button the entry stays
    EXPECT_EQ(f.Y(8, 4), 200);  // below it too
}

// A frame of a spumux stream against ffmpeg's overlay of it: the luma of
// the changed pixels exactly where ffmpeg changed them, values within 3 (the
// palette conversions round apart); chroma within 3 amid one colour (ffmpeg
// blends chroma at 4:2:0 from a filtered subsampling of the subtitle).
TEST(SubpictureBlend, FrameMatchesFfmpegOverlay) {
    struct Case {
        const char* stream;
        const char* frame;
        int lumaTolerance;
        std::size_t chromaBlocks;  // blocks amid one colour at least (thin text has none)
    };
    const auto palette = FixturePalette();
    for (const Case& c : {Case{"pal.vob", "pal", 3, 1000}, Case{"text.vob", "text", 3, 0}}) {
        SCOPED_TRACE(c.stream);
        const auto units = AssembleUnits(SubpicturePackets(ReadFile(Fixture(c.stream))));
        ASSERT_FALSE(units.empty());
        const auto seq = ParseControlSequences(units[0].bytes, 1);
        ASSERT_FALSE(seq.empty());
        const auto entry = DecodeSubpictureEntry(units[0].bytes, seq[0], palette);
        ASSERT_TRUE(entry);
        const std::uint32_t w = 720, h = 576;
        const Bytes plain = ReadFile(Fixture(std::string(c.frame) + "-plain.yuv"));
        const Bytes overlay = ReadFile(Fixture(std::string(c.frame) + "-overlay.yuv"));
        ASSERT_EQ(plain.size(), w * h * 3 / 2);
        ASSERT_EQ(overlay.size(), plain.size());
        Frame f(w, h);
        std::copy_n(plain.begin(), w * h, f.luma.begin());
        for (std::uint32_t y = 0; y < h / 2; ++y)
            for (std::uint32_t x = 0; x < w / 2; ++x) {
                f.chroma[y * w + 2 * x] = plain[w * h + y * w / 2 + x];
                f.chroma[y * w + 2 * x + 1] = plain[w * h * 5 / 4 + y * w / 2 + x];
            }
        f.Pack(false);
        BlendSubpicture(f.Surface(), f.Picture(), {}, *entry);
        std::size_t changed = 0, maskMismatch = 0, valueMismatch = 0, chromaChecked = 0, chromaMismatch = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                const bool theirs = overlay[i] != plain[i];
                const bool ours = f.Y(x, y) != plain[i];
                changed += theirs;
                maskMismatch += theirs != ours;
                valueMismatch += std::abs(int(f.Y(x, y)) - int(overlay[i])) > c.lumaTolerance;
            }
        auto inside = [&](std::uint32_t x, std::uint32_t y) {
            const auto& a = entry->area;
            return static_cast<std::int32_t>(x) >= a.x1 && static_cast<std::int32_t>(x) <= a.x2 &&
                   static_cast<std::int32_t>(y) >= a.y1 && static_cast<std::int32_t>(y) <= a.y2;
        };
        for (std::uint32_t y = 0; y < h; y += 2)
            for (std::uint32_t x = 0; x < w; x += 2) {
                // ffmpeg subsamples the subtitle's chroma with a filter: only
                // blocks amid one colour compare.
                if (x < 2 || y < 2 || !inside(x - 2, y - 2) || !inside(x + 3, y + 3)) continue;
                const std::uint32_t colour =
                    entry->ColourRow(static_cast<std::int32_t>(y))[x - static_cast<std::uint32_t>(entry->area.x1)];
                bool uniform = true;
                for (std::uint32_t yy = y - 2; yy <= y + 3; ++yy)
                    for (std::uint32_t xx = x - 2; xx <= x + 3; ++xx) {
                        const std::size_t at = xx - static_cast<std::uint32_t>(entry->area.x1);
                        uniform &= entry->ContrastRow(static_cast<std::int32_t>(yy))[at] == 16 &&
                                   entry->ColourRow(static_cast<std::int32_t>(yy))[at] == colour;
                    }
                if (!uniform) continue;
                ++chromaChecked;
                const std::size_t ci = (y / 2) * (w / 2) + x / 2;
                chromaMismatch += std::abs(int(f.C(x, y)) - int(overlay[w * h + ci])) > 3;
                chromaMismatch += std::abs(int(f.C(x + 1, y)) - int(overlay[w * h * 5 / 4 + ci])) > 3;
            }
        EXPECT_GT(changed, 2000u);
        EXPECT_EQ(maskMismatch, 0u);
        EXPECT_EQ(valueMismatch, 0u);
        EXPECT_GE(chromaChecked, c.chromaBlocks);
        EXPECT_EQ(chromaMismatch, 0u);
    }
}

}  // namespace

namespace {

// Weights 0-16 with many transparent pixels, as anti-aliased text has them.
std::uint8_t RandomWeight(std::mt19937& rng) {
    const std::uint32_t r = rng() % 24;
    return static_cast<std::uint8_t>(r < 8 ? 0 : r - 8);
}

}  // namespace

// Every processor group's row routine writes what the portable one writes,
// over runs that end inside and outside a vector's width and at any offset.
TEST(SubpictureBlend, RowRoutinesOfEveryGroupWriteTheSameBytes) {
    std::mt19937 rng(7);
    constexpr std::size_t kPixels = 2 * 64 + 6;
    Bytes luma(kPixels), chroma(kPixels), contrast(kPixels), surface(2 * kPixels);
    std::vector<std::uint32_t> colour(kPixels);
    for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            luma[i] = static_cast<std::uint8_t>(rng());
            chroma[i] = static_cast<std::uint8_t>(rng());
            contrast[i] = RandomWeight(rng);
            colour[i] = rng() & 0xFFFFFFu;
        }
        for (std::uint8_t& b : surface) b = static_cast<std::uint8_t>(rng());
        const std::size_t offset = 2 * (rng() % 3);
        const std::uint32_t pairs = static_cast<std::uint32_t>(rng() % ((kPixels - offset) / 2 + 1));
        const bool uyvy = round % 2 != 0;
        Bytes expected = surface;
        BlendRowPortable(expected.data() + 2 * offset, luma.data() + offset, chroma.data() + offset,
                         contrast.data() + offset, colour.data() + offset, pairs, uyvy);
        for (ProcessorGroup group = 0; group < kProcessorGroupCount; ++group) {
            Bytes got = surface;
            BlendRowOfGroup(group)(got.data() + 2 * offset, luma.data() + offset, chroma.data() + offset,
                                   contrast.data() + offset, colour.data() + offset, pairs, uyvy);
            ASSERT_EQ(got, expected) << "group " << group << ", round " << round << ", " << pairs << " pairs";
        }
    }
}

// A whole blend of random entries (odd edges, pan-scan offsets, both byte
// orders) equals a pixel-by-pixel mix: luma by each pixel's weight, chroma by
// the weight and colour of its pair's even pixel, untouched where that
// weight is 0 or the pixel lies outside the area.
TEST(SubpictureBlend, RandomEntriesMatchAPixelByPixelMix) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        Frame f(96, 8, 0, 0, 0);
        for (std::uint8_t& b : f.luma) b = static_cast<std::uint8_t>(rng());
        for (std::uint8_t& b : f.chroma) b = static_cast<std::uint8_t>(rng());
        f.Pack(round % 2 != 0);
        const std::int32_t x1 = static_cast<std::int32_t>(rng() % 40);
        const std::int32_t x2 = x1 + static_cast<std::int32_t>(rng() % 56);
        SubpictureEntry e = FlatEntry(x1, x2, 1, 6, 16, 0);
        for (std::size_t i = 0; i < e.contrast.size(); ++i) {
            e.contrast[i] = RandomWeight(rng);
            e.colour[i] = rng() & 0xFFFFFFu;
        }
        std::fill(e.rowVisible.begin(), e.rowVisible.end(), 1);
        e.opaque = false;
        const std::uint32_t pan = 2 * (rng() % 4);
        const Bytes before = f.packed;
        BlendSubpicture(f.Surface(), f.Picture(), {pan, nullptr, nullptr}, e);

        auto mix = [](std::uint32_t p, std::uint32_t c, std::uint32_t k) { return (p * (16 - k) + c * k) >> 4; };
        auto inArea = [&](std::int64_t sx) { return sx >= x1 && sx <= x2; };
        auto at = [&](std::int32_t y, std::int64_t sx) { return static_cast<std::size_t>(y - 1) * e.stride + (sx - x1); };
        for (std::int32_t y = 0; y < 8; ++y) {
            for (std::uint32_t c = 0; c < f.width; ++c) {
                const std::size_t byte = 2 * (static_cast<std::size_t>(y) * f.width + c);
                std::uint32_t wantY = before[byte + (f.uyvy ? 1 : 0)], wantC = before[byte + (f.uyvy ? 0 : 1)];
                const std::int64_t sx = std::int64_t{c} + pan, sx0 = std::int64_t{c & ~1u} + pan;
                const bool row = y >= 1 && y <= 6;
                if (row && sx < f.width && inArea(sx) && e.contrast[at(y, sx)])
                    wantY = mix(f.luma[y * f.width + sx], e.colour[at(y, sx)] & 0xFF, e.contrast[at(y, sx)]);
                if (row && sx0 + 1 < f.width && inArea(sx0) && e.contrast[at(y, sx0)]) {
                    const std::uint32_t k = e.contrast[at(y, sx0)], colour = e.colour[at(y, sx0)];
                    const std::size_t chromaAt = (y / 2) * f.width + sx0 + (c & 1);
                    wantC = mix(f.chroma[chromaAt], (colour >> (c & 1 ? 16 : 8)) & 0xFF, k);
                }
                ASSERT_EQ(f.Y(c, y), wantY) << "round " << round << " column " << c << " row " << y;
                ASSERT_EQ(f.C(c, y), wantC) << "round " << round << " column " << c << " row " << y;
            }
        }
    }
}

