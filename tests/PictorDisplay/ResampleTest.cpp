// Scale maps and the nearest-sample resampler against a plain model: kept
// positions from the closed form of the 20-bit fixed-point rule, samples
// picked by a direct loop over source rows and columns.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "DisplayKernels.h"

namespace orvex::pictor {
namespace {

// Position i of `count` shown as `shown` is kept when the fixed-point count
// floor((0xFFFFF + n x step) / 2^20) steps up between n = i and n = i + 1.
std::vector<std::uint32_t> model_kept(std::uint32_t shown, std::uint32_t count) {
    // The shift runs in 64 bits because a size of 4096 or more would overflow 32. The division
    // truncates. For 480 shown as 240 the step is 524288, so the counts for n = 0, 1, 2, 3 are 0,
    // 1, 1, 2: positions 0 and 2 are kept and 1 is dropped.
    const std::uint64_t step = (static_cast<std::uint64_t>(shown) << 20) / count;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The bias is one short of 2^20, so any nonzero step keeps position 0. It also makes up
        // for what the truncated step loses over the whole range, so exactly `shown` positions are
        // kept while shown <= count <= 2^20.
        const std::uint64_t before = (0xFFFFF + i * step) >> 20, after = (0xFFFFF + (i + 1) * step) >> 20;
        if (after > before) kept.push_back(i);
    }
    return kept;
}

struct Picture {
    std::uint32_t width, height;
    std::int32_t stride;
    std::vector<std::uint8_t> luma, chroma;
};

Picture random_picture(std::uint32_t w, std::uint32_t h, std::int32_t stride, std::mt19937& rng) {
    // Both planes end right after the last row's w bytes, with no padding behind it, so a read
    // past the final row leaves the vector. Chroma has h / 2 rows of w interleaved bytes. The row
    // counts are unsigned, so h must be at least 2 or h / 2 - 1 wraps.
    Picture p{w, h, stride, std::vector<std::uint8_t>((h - 1) * stride + w),
              std::vector<std::uint8_t>((h / 2 - 1) * stride + w)};
    for (auto& b : p.luma) b = static_cast<std::uint8_t>(rng());
    for (auto& b : p.chroma) b = static_cast<std::uint8_t>(rng());
    return p;
}

// The expected resampled planes for output ow x oh.
void model_resample(const Picture& p, std::uint32_t ow, std::uint32_t oh, std::vector<std::uint8_t>& luma,
                    std::vector<std::uint8_t>& chroma) {
    std::vector<std::uint32_t> rows, chromaRows, columns, pairs;
    for (std::uint32_t r = 0; r < p.height; ++r) rows.push_back(r);
    for (std::uint32_t r = 0; r < p.height / 2; ++r) chromaRows.push_back(r);
    // Rows are dropped but never repeated: with oh >= height the output keeps the source's row
    // count. Chroma rows are chosen from the halved sizes on their own, so oh = 1 keeps one luma
    // row and no chroma row.
    if (oh < p.height) {
        rows = model_kept(oh, p.height);
        chromaRows = model_kept(oh / 2, p.height / 2);
    }
    if (ow < p.width) {
        columns = model_kept(ow, p.width);
        pairs = model_kept(ow / 2, p.width / 2);
    } else {
        for (std::uint32_t j = 0; j < p.width; ++j) columns.push_back(j);
        for (std::uint32_t j = 0; j < p.width / 2; ++j) pairs.push_back(j);
    }
    // An output wider than the source repeats the last column: with 720 columns and ow = 724,
    // outputs 720 to 723 all read column 719.
    const auto column = [&](std::uint32_t j) { return j < columns.size() ? columns[j] : columns.back(); };
    const auto pair = [&](std::uint32_t j) { return j < pairs.size() ? pairs[j] : pairs.back(); };
    luma.clear();
    chroma.clear();
    for (std::uint32_t r : rows)
        for (std::uint32_t j = 0; j < ow; ++j) luma.push_back(p.luma[r * p.stride + column(j)]);
    // A pair index is doubled to reach the pair's first byte, and both bytes are copied together
    // so that a pair is never split.
    for (std::uint32_t r : chromaRows) {
        for (std::uint32_t j = 0; j < ow / 2; ++j) {
            chroma.push_back(p.chroma[r * p.stride + 2 * pair(j)]);
            chroma.push_back(p.chroma[r * p.stride + 2 * pair(j) + 1]);
        }
    }
}

void check_resample(std::uint32_t sw, std::uint32_t sh, std::int32_t stride, std::uint32_t ow, std::uint32_t oh,
                    std::mt19937& rng) {
    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " stride " + std::to_string(stride) + " -> " +
                 std::to_string(ow) + "x" + std::to_string(oh));
    const Picture p = random_picture(sw, sh, stride, rng);
    ScaleMaps maps;
    ASSERT_TRUE(maps.build(ow, oh, sw, sh).ok());
    // Equal and larger outputs need no resampling and no line drop, hence the strict comparisons.
    EXPECT_EQ(maps.resample(), ow < sw);
    EXPECT_EQ(maps.line_drop(), oh < sh);
    std::vector<std::uint8_t> wantLuma, wantChroma;
    model_resample(p, ow, oh, wantLuma, wantChroma);
    EXPECT_EQ(maps.kept_luma_lines() * ow, wantLuma.size());
    EXPECT_EQ(maps.kept_chroma_lines() * ow, wantChroma.size());
    // Exact-size destination: a write past the kept rows is a fault.
    std::vector<std::uint8_t> luma(maps.kept_luma_lines() * ow), chroma(maps.kept_chroma_lines() * ow);
    ASSERT_TRUE(ResamplePictureNearest(luma.data(), chroma.data(), ow, p.luma.data(), p.chroma.data(), sh, stride, maps));
    EXPECT_TRUE(luma == wantLuma);
    EXPECT_TRUE(chroma == wantChroma);
    // Every column entry stays inside its source row; chroma entries are even.
    for (std::uint32_t j = 0; j <= ow; ++j) EXPECT_LT(maps.luma_columns()[j], sw);
    // This loop and the luma one run one entry past the output width, so the maps must hold a
    // valid extra entry at the end. The + 1 covers the second byte of the pair.
    for (std::uint32_t j = 0; j <= ow / 2; ++j) {
        EXPECT_LT(maps.chroma_columns()[j] + 1, sw);
        EXPECT_EQ(maps.chroma_columns()[j] % 2, 0u);
    }
}

TEST(ScaleMaps, HalfHeightKeepsEverySecondLineFromTheFirst) {
    ScaleMaps maps;
    ASSERT_TRUE(maps.build(720, 240, 720, 480).ok());
    EXPECT_TRUE(maps.line_drop());
    EXPECT_FALSE(maps.resample());
    for (std::uint32_t r = 0; r < 480; ++r) EXPECT_EQ(maps.line_keep()[r], r % 2 == 0 ? 1u : 0u) << r;
    EXPECT_EQ(maps.kept_luma_lines(), 240u);
    EXPECT_EQ(maps.kept_chroma_lines(), 120u);
}

TEST(ScaleMaps, SameSizeIsTheIdentity) {
    ScaleMaps maps;
    ASSERT_TRUE(maps.build(720, 576, 720, 576).ok());
    EXPECT_FALSE(maps.line_drop());
    EXPECT_FALSE(maps.resample());
    for (std::uint32_t j = 0; j < 720; ++j) EXPECT_EQ(maps.luma_columns()[j], j);
    // Chroma entries are byte offsets of a pair's first byte, so the identity map is 2 * j and not
    // j.
    for (std::uint32_t j = 0; j < 360; ++j) EXPECT_EQ(maps.chroma_columns()[j], 2 * j);
    for (std::uint32_t r = 0; r < 576; ++r) EXPECT_EQ(maps.line_keep()[r], 1u);
}

TEST(ScaleMaps, RefusesSizesOutsideItsLimits) {
    struct Case {
        std::uint32_t ow, oh, sw, sh;
        const char* why;
    };
    const Case cases[] = {
        {720, 576, 0, 576, "no source"},          {720, 576, 721, 576, "odd source width"},
        {720, 576, 720, 575, "odd source height"}, {0, 576, 720, 576, "no output width"},
        {719, 576, 720, 576, "odd output width"},  {720, 0, 720, 576, "no output height"},
        {720, 576, 8192, 576, "source wider than the maps allow"},
        {720, 576, 720, 8192, "source higher than the maps allow"},
        {8192, 576, 720, 576, "output wider than the maps allow"},
    };
    for (const Case& c : cases) {
        ScaleMaps maps;
        // A successful build comes first so that the refusal has contents to preserve. No refused
        // case has an output width of 352 or a source height of 480, so the last two checks notice
        // if either size was overwritten.
        ASSERT_TRUE(maps.build(352, 240, 704, 480).ok());
        const auto result = maps.build(c.ow, c.oh, c.sw, c.sh);
        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().kind, ErrorKind::Invalid) << c.why;
        // The maps keep their previous contents.
        EXPECT_EQ(maps.output_width(), 352u) << c.why;
        EXPECT_EQ(maps.source_height(), 480u) << c.why;
    }
}

TEST(Resampler, MatchesTheModel) {
    std::mt19937 rng(31);
    struct Case {
        std::uint32_t sw, sh;
        std::int32_t stride;
        std::uint32_t ow, oh;
    };
    const Case cases[] = {
        {720, 480, 720, 720, 480},     // identity: the picture unchanged
        {720, 480, 720, 656, 464},     // the minimum-stretch fit of a 1000 x 700 window
        {720, 576, 720, 352, 288},     // exactly half
        {528, 576, 720, 400, 300},     // pan-scan part of a wider picture
        {352, 240, 352, 336, 240},     // columns only
        {704, 480, 704, 704, 100},     // rows only
        {1920, 1080, 1920, 1280, 720}, // HD picture beyond the old 1024-entry maps
        {1920, 1088, 1920, 1916, 1078},
        {16, 16, 32, 2, 1},            // smallest output
    };
    for (const Case& c : cases) check_resample(c.sw, c.sh, c.stride, c.ow, c.oh, rng);
    for (int n = 0; n < 30; ++n) {
        // The ranges stay within what build accepts: source widths 16 to 960, even heights 2 to
        // 600, even output widths 2 to sw + 80, output heights 1 to sh + 20 with odd ones
        // included. Both shrinking and overshooting the source can occur. An odd source size or
        // output width here would fail the ASSERT on build.
        const std::uint32_t sw = 16 * (1 + rng() % 60), sh = 2 * (1 + rng() % 300);
        const std::int32_t stride = static_cast<std::int32_t>(sw + 2 * (rng() % 20));
        const std::uint32_t ow = 2 * (1 + rng() % (sw / 2 + 40)), oh = 1 + rng() % (sh + 20);
        check_resample(sw, sh, stride, ow, oh, rng);
    }
}

TEST(Resampler, RefusesCallsThatDoNotFitItsMaps) {
    ScaleMaps maps;
    ASSERT_TRUE(maps.build(352, 240, 704, 480).ok());
    std::vector<std::uint8_t> src(704 * 480), dst(704 * 480, 0x5A);
    const auto call = [&](std::uint32_t outWidth, std::uint32_t rows, std::int32_t stride) {
        return ResamplePictureNearest(dst.data(), dst.data(), outWidth, src.data(), src.data(), rows, stride, maps);
    };
    // Each refused call changes one argument of the accepted (352, 480, 704), so the refusal can
    // be laid to that argument. 354 and 482 are even, which leaves the size limit and not parity
    // as the reason. The 0x5A fill then shows that nothing was written before refusing.
    EXPECT_FALSE(call(354, 480, 704));  // wider than the maps
    EXPECT_FALSE(call(351, 480, 704));  // odd
    EXPECT_FALSE(call(0, 480, 704));
    EXPECT_FALSE(call(352, 482, 704));  // more rows than the maps
    EXPECT_FALSE(call(352, 479, 704));  // odd rows
    EXPECT_FALSE(call(352, 480, 700));  // stride narrower than the source
    for (auto b : dst) ASSERT_EQ(b, 0x5A);
    EXPECT_TRUE(call(352, 480, 704));
}

}  // namespace
}  // namespace orvex::pictor
