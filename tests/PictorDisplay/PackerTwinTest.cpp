// Every packer of every processor group, reached through the routine tables,
// against the portable reference of its averaging: the same bytes on random
// pictures of many widths, strides, offsets and line-keep patterns.
#include <gtest/gtest.h>

#include "CpuLevel.h"
#include "PackModel.h"
#include "PackTwins.h"

namespace orvex::pictor {
namespace {

using model::Kind;
using model::PackCase;

// Group 0 truncates its averages and the other groups round, so each group needs the reference
// with its own rounding to agree byte for byte.
const pack::PackFamilies& reference_for(ProcessorGroup g) {
    return g == 0 ? pack::PortableTruncatingPackers() : pack::PortableRoundingPackers();
}

TEST(PackerTwins, OverlayPackTableMatchesTheReferenceInEveryGroup) {
    std::mt19937 rng(21);
    const OverlayPackTable& table = GetOverlayPackTable();
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (bool lineDrop : {false, true}) {
            for (bool uyvy : {false, true}) {
                for (int signs = 0; signs < 8; ++signs) {
                    // The families hold 16 members per kind and drop mode, so this index leaves
                    // out the group and line-drop parts that the table index adds.
                    const int i = (uyvy ? 8 : 0) + signs;
                    const InterpPackFn reference =
                        lineDrop ? reference_for(g).interpLineDrop[i] : reference_for(g).interp[i];
                    const InterpPackFn entry = table.entries[OverlayPackTable::index(lineDrop, g, uyvy, signs)];
                    for (int n = 0; n < 16; ++n) {
                        const PackCase c = model::random_case(rng, Kind::Interp, lineDrop, uyvy, signs);
                        // Each run builds a fresh output buffer with the same starting pattern, so
                        // the comparison also covers bytes both packers should leave alone, such
                        // as row skips and the space of dropped lines.
                        const auto got = model::run(c, nullptr, entry);
                        const auto want = model::run(c, nullptr, reference);
                        ASSERT_EQ(model::first_difference(got, want, c.pitch()), "") << "group " << g << " " << c.describe();
                    }
                }
            }
        }
    }
}

// There is no loop over groups, because the weave index takes only line drop, byte order and
// signs.
TEST(PackerTwins, WeavePackTableMatchesTheReference) {
    std::mt19937 rng(22);
    const WeavePackTable& table = GetWeavePackTable();
    for (bool lineDrop : {false, true}) {
        for (bool uyvy : {false, true}) {
            for (int signs = 0; signs < 8; ++signs) {
                const int i = (uyvy ? 8 : 0) + signs;
                // Weave does not average: both portable forms are the reference.
                const WeavePackFn reference = lineDrop ? pack::PortableTruncatingPackers().weaveLineDrop[i]
                                                       : pack::PortableTruncatingPackers().weave[i];
                const WeavePackFn entry = table.entries[WeavePackTable::index(lineDrop, uyvy, signs)];
                for (int n = 0; n < 24; ++n) {
                    const PackCase c = model::random_case(rng, Kind::Weave, lineDrop, uyvy, signs);
                    const auto got = model::run(c, entry, nullptr);
                    const auto want = model::run(c, reference, nullptr);
                    ASSERT_EQ(model::first_difference(got, want, c.pitch()), "") << c.describe();
                }
            }
        }
    }
}

// The SIMD families directly, including the weave members the table does
// not hold twice, against the rounding reference.
TEST(PackerTwins, SimdFamiliesMatchTheRoundingReference) {
    std::vector<std::pair<const char*, const pack::PackFamilies*>> twins = {{"SSE2", &pack::Sse2Packers()}};
#if defined(__x86_64__)
    // The AVX2 family joins only when the processor reports that level, since running its
    // instructions elsewhere would fault.
    if (platform::detected_cpu_level() >= platform::CpuLevel::Avx2) twins.push_back({"AVX2", &pack::Avx2Packers()});
#endif
    const pack::PackFamilies& ref = pack::PortableRoundingPackers();
    for (const auto& [name, twin] : twins) {
        // The generator is seeded again for each twin, so the SSE2 and AVX2 families face the same
        // pictures.
        std::mt19937 rng(23);
        for (int i = 0; i < 16; ++i) {
            for (bool lineDrop : {false, true}) {
                for (int n = 0; n < 8; ++n) {
                    // The member number is split back into its case: bit 3 is the byte order and
                    // the low three bits are the signs, so member 13 is UYVY with signs 5. Case
                    // and member must agree for the printed description to be true.
                    const PackCase w = model::random_case(rng, Kind::Weave, lineDrop, i >= 8, i & 7);
                    EXPECT_EQ(model::run(w, lineDrop ? twin->weaveLineDrop[i] : twin->weave[i], nullptr),
                              model::run(w, lineDrop ? ref.weaveLineDrop[i] : ref.weave[i], nullptr))
                        << name << " " << w.describe();
                    const PackCase p = model::random_case(rng, Kind::Interp, lineDrop, i >= 8, i & 7);
                    EXPECT_EQ(model::run(p, nullptr, lineDrop ? twin->interpLineDrop[i] : twin->interp[i]),
                              model::run(p, nullptr, lineDrop ? ref.interpLineDrop[i] : ref.interp[i]))
                        << name << " " << p.describe();
                }
            }
        }
    }
    // The skip comes after the comparisons, so a mismatch in the SSE2 family still fails the test
    // rather than being reported as skipped.
    if (twins.size() < 2) GTEST_SKIP() << "no AVX2 on this processor: the SSE2 twin alone was checked";
}

// Every sign member of a family gives member 0's output when the offsets are
// zero.
TEST(PackerTwins, SignMembersAgreeWithZeroOffsets) {
    std::mt19937 rng(24);
    const OverlayPackTable& table = GetOverlayPackTable();
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (bool uyvy : {false, true}) {
            PackCase c = model::random_case(rng, Kind::Interp, false, uyvy, 0);
            // random_case may draw non-zero offsets, and with those adding and subtracting would
            // differ, so they are cleared before the first run.
            c.lumaOffset = c.cbOffset = c.crOffset = 0;
            const auto first = model::run(c, nullptr, table.entries[OverlayPackTable::index(false, g, uyvy, 0)]);
            for (int signs = 1; signs < 8; ++signs) {
                // The pattern is chosen through the table index alone. The case keeps signs 0,
                // which does no harm because run does not read that field.
                EXPECT_EQ(model::run(c, nullptr, table.entries[OverlayPackTable::index(false, g, uyvy, signs)]), first)
                    << "group " << g << " signs " << signs;
            }
        }
    }
}

// A whole PAL picture with the caller's real arguments: a 720 x 576 picture
// packed into a surface with a padded pitch, every group the same bytes as
// its reference.
TEST(PackerTwins, FullPictureIntoAPaddedSurface) {
    constexpr std::uint32_t w = 720, h = 576;
    // A packed row takes 2 * 720 = 1440 bytes, so this pitch leaves a skip of 32 bytes after each
    // row.
    constexpr std::int32_t pitch = 1472;
    std::mt19937 rng(25);
    // The source rows have no skip: 576 luma rows and 288 chroma rows of 720 bytes each.
    std::vector<std::uint8_t> luma(w * h), chroma(w * h / 2);
    for (auto& b : luma) b = static_cast<std::uint8_t>(rng());
    for (auto& b : chroma) b = static_cast<std::uint8_t>(rng());
    PackContext context;
    SetColourAdjust(context.offsets, 12, 3, 40);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        // Both buffers start zeroed and include the padding of every row, the last one too, so a
        // write into the padding by just one side breaks the equality.
        std::vector<std::uint8_t> got(pitch * h), want(pitch * h);
        const int entry = OverlayPackTable::index(false, g, false, SignPattern(true, false, true));
        GetOverlayPackTable().entries[entry](got.data(), luma.data(), chroma.data(), w, h, pitch - 2 * w, 0, pitch,
                                            context);
        // The pattern is 4 + 1 = 5: luma and Cr are raised by 12 and 40, and Cb is lowered by 3.
        // It indexes the family directly because YUY2 members come first.
        reference_for(g).interp[SignPattern(true, false, true)](want.data(), luma.data(), chroma.data(), w, h,
                                                                pitch - 2 * w, 0, pitch, context);
        EXPECT_TRUE(got == want) << "group " << g;
    }
}

}  // namespace
}  // namespace orvex::pictor
