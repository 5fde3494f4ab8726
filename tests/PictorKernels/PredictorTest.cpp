/*
 * Checks the motion-compensation predictor table of every processor group against the
 * sample-by-sample model, then against values worked by hand. Two sweeps decode a slot number into
 * half-sample, averaging and chroma flags, fetch the matching kernel, and run it on buffers cut to
 * the exact bytes it may touch. Each expected destination starts as a copy of the real one, so
 * bytes between rows must survive as well. The generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <string>

#include "KernelModel.h"
#include "Kernels.h"

namespace orvex::pictor {
namespace {

using model::Fill;

// `stride` leads from one predicted row to the next and `below` from a sample to its vertical
// neighbour. With {16, 64, 32} the neighbour is the line in between, which belongs to the other
// field.
struct Geometry {
    int rows;
    std::ptrdiff_t stride;
    std::ptrdiff_t below;  // one-direction entries only
};

// Frame rows walked one field at a time (below = half the stride), plain
// strides, odd strides and the row counts the decoder uses.
constexpr Geometry kGeometries[] = {
    {16, 64, 32}, {8, 48, 48}, {4, 37, 37}, {1, 16, 16}, {16, 38, 19}, {8, 721, 721}, {3, 33, 17},
};

TEST(McPredictorTable, EveryOneDirectionEntryOfEveryGroupMatchesTheModel) {
    const McPredictorTable& table = GetMcPredictorTable();
    std::mt19937 rng(120);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int slot = 0; slot < 16; ++slot) {
            // The slot's bits are x, y, avg, chroma from the top: slot 13 (1101) is a chroma
            // prediction at a half sample both ways, without averaging. one_index turns the flags
            // into the table position, so slot order need not match the table's layout.
            const int x = (slot >> 3) & 1, y = (slot >> 2) & 1, avg = (slot >> 1) & 1, chroma = slot & 1;
            // Cb and Cr alternate byte by byte, so the next sample of the same component lies two
            // bytes on.
            const int h = chroma ? 2 : 1;
            const McPredictOneFn fn = table.oneDirection[McPredictorTable::one_index(g, x, y, avg, chroma)];
            for (Geometry geo : kGeometries) {
                for (Fill fill : model::kFills) {
                    SCOPED_TRACE("group " + std::to_string(g) + " slot " + std::to_string(slot) + " stride " +
                                 std::to_string(geo.stride) + " rows " + std::to_string(geo.rows));
                    // The source ends at the last byte the kernel may read. For 16 rows, stride
                    // 64, below 32 and luma with both half bits set that is 15 * 64 + 16 + 1 + 32
                    // = 1009 bytes.
                    auto src = model::bytes(model::source_extent(geo.rows, geo.stride, h, x, y, geo.below), rng, fill);
                    auto dst = model::bytes(model::dest_extent(geo.rows, geo.stride), rng, fill);
                    auto expected = dst;
                    for (int r = 0; r < geo.rows; ++r) {
                        for (int i = 0; i < 16; ++i) {
                            const std::ptrdiff_t at = r * geo.stride + i;
                            const int p = model::predict(src.data() + at, h, x, y, geo.below);
                            // Averaging entries blend with the old destination byte, which
                            // `expected` still holds here because each position is visited once.
                            expected[at] = static_cast<std::uint8_t>(avg ? model::average(expected[at], p) : p);
                        }
                    }
                    // Only geometries whose `below` differs from the stride can reveal a kernel
                    // that mixes up these two arguments.
                    fn(dst.data(), src.data(), geo.rows, geo.below, geo.stride);
                    ASSERT_EQ(model::first_difference(dst, expected, geo.stride), "");
                }
            }
        }
    }
}

TEST(McPredictorTable, EveryTwoDirectionEntryOfEveryGroupMatchesTheModel) {
    const McPredictorTable& table = GetMcPredictorTable();
    std::mt19937 rng(121);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int slot = 0; slot < 32; ++slot) {
            // Slot 22 (10110) reads as xA = 1, yA = 0, xB = 1, yB = 1, luma. The two sources have
            // independent half-sample bits, so each buffer below is sized from its own pair.
            const int xA = (slot >> 4) & 1, yA = (slot >> 3) & 1, xB = (slot >> 2) & 1, yB = (slot >> 1) & 1;
            const int chroma = slot & 1, h = chroma ? 2 : 1;
            const McPredictTwoFn fn = table.twoDirection[McPredictorTable::two_index(g, xA, yA, xB, yB, chroma)];
            for (Geometry geo : kGeometries) {
                for (Fill fill : model::kFills) {
                    SCOPED_TRACE("group " + std::to_string(g) + " slot " + std::to_string(slot) + " stride " +
                                 std::to_string(geo.stride));
                    auto a = model::bytes(model::source_extent(geo.rows, geo.stride, h, xA, yA, geo.stride), rng, fill);
                    auto b = model::bytes(model::source_extent(geo.rows, geo.stride, h, xB, yB, geo.stride), rng, fill);
                    auto dst = model::bytes(model::dest_extent(geo.rows, geo.stride), rng, fill);
                    auto expected = dst;
                    for (int r = 0; r < geo.rows; ++r) {
                        for (int i = 0; i < 16; ++i) {
                            const std::ptrdiff_t at = r * geo.stride + i;
                            // Each source is interpolated and rounded first, and the two results
                            // are then averaged with a second rounding. The old destination plays
                            // no part. There is no separate `below` here: the vertical neighbour
                            // is the next row at `stride`.
                            expected[at] = static_cast<std::uint8_t>(
                                model::average(model::predict(a.data() + at, h, xA, yA, geo.stride),
                                               model::predict(b.data() + at, h, xB, yB, geo.stride)));
                        }
                    }
                    fn(dst.data(), a.data(), b.data(), geo.rows, geo.stride);
                    ASSERT_EQ(model::first_difference(dst, expected, geo.stride), "");
                }
            }
        }
    }
}

// Cases worked by hand; each holds in every group.
TEST(McPredictorTable, HandWorkedHalfSampleCases) {
    const McPredictorTable& table = GetMcPredictorTable();
    struct Case {
        std::uint8_t upper0, upper1, lower0, lower1;
        std::uint8_t expected;
        const char* why;
    };
    // The first row separates a true four-sample mean from chained pair averages: (1 + 0 + 0 + 0 +
    // 2) >> 2 is 0, while averaging 1 and 0 to 1 and then 1 with 0 would give 1.
    const Case bothHalves[] = {
        {1, 0, 0, 0, 0, "four-sample mean rounds 3/4 down"},
        {0, 0, 1, 3, 1, "(0+0+1+3+2)>>2"},
        {255, 255, 255, 254, 255, "no overflow at the top"},
        {1, 1, 1, 0, 1, "(3+2)>>2"},
        {0, 1, 0, 1, 1, "pair averages round up, the four-sample mean still gives 1"},
    };
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (const Case& c : bothHalves) {
            // Two rows of 17 bytes: 16 samples plus the right-hand neighbour of the last one.
            // Values alternate, so dst[0] sees exactly the case's four samples.
            std::uint8_t src[2 * 17] = {};
            for (int i = 0; i < 17; ++i) {
                src[i] = (i % 2 == 0) ? c.upper0 : c.upper1;
                src[17 + i] = (i % 2 == 0) ? c.lower0 : c.lower1;
            }
            std::uint8_t dst[16] = {};
            table.oneDirection[McPredictorTable::one_index(g, 1, 1, 0, 0)](dst, src, 1, 17, 17);
            EXPECT_EQ(dst[0], c.expected) << c.why << " group " << g;
        }
        // Averaging into the destination rounds up.
        for (auto [d, s, want] : {std::array<int, 3>{10, 13, 12}, std::array<int, 3>{10, 11, 11}}) {
            std::uint8_t src[16], dst[16];
            std::fill(std::begin(src), std::end(src), static_cast<std::uint8_t>(s));
            std::fill(std::begin(dst), std::end(dst), static_cast<std::uint8_t>(d));
            table.oneDirection[McPredictorTable::one_index(g, 0, 0, 1, 0)](dst, src, 1, 16, 16);
            EXPECT_EQ(dst[5], want) << "group " << g;
        }
        // Two-direction luma, both sources at a vertical half sample: the
        // average of the two vertical averages, like every other entry.
        for (auto [a0, a1, b0, b1, want] :
             {std::array<int, 5>{0, 0, 0, 3, 1}, std::array<int, 5>{4, 4, 4, 4, 4}, std::array<int, 5>{0, 1, 0, 1, 1}}) {
            // For {0, 0, 0, 3}, a gives 0 and b gives (0 + 3 + 1) >> 1 = 2, and their average is
            // (0 + 2 + 1) >> 1 = 1.
            std::uint8_t a[32], b[32], dst[16];
            std::fill(a, a + 16, a0), std::fill(a + 16, a + 32, a1);
            std::fill(b, b + 16, b0), std::fill(b + 16, b + 32, b1);
            table.twoDirection[McPredictorTable::two_index(g, 0, 1, 0, 1, 0)](dst, a, b, 1, 16);
            EXPECT_EQ(dst[3], want) << a0 << a1 << b0 << b1 << " group " << g;
        }
    }
}

// A chroma horizontal half sample pairs Cb with the next Cb, never with Cr.
TEST(McPredictorTable, ChromaHalfSampleNeverMixesCbWithCr) {
    const McPredictorTable& table = GetMcPredictorTable();
    // 16 samples plus the two bytes needed for the last pair's neighbour. A kernel that used the
    // adjacent byte would give (40 + 200 + 1) >> 1 = 120 throughout.
    std::uint8_t src[18];
    for (int i = 0; i < 18; ++i) src[i] = (i % 2 == 0) ? 40 : 200;  // Cb 40, Cr 200
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        std::uint8_t dst[16];
        table.oneDirection[McPredictorTable::one_index(g, 1, 0, 0, 1)](dst, src, 1, 18, 18);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], (i % 2 == 0) ? 40 : 200) << "group " << g << " byte " << i;
    }
}

}  // namespace
}  // namespace orvex::pictor
