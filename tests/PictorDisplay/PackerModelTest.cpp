// The portable packers (both averagings) against the plain model, and the
// colour offset and table rules stated for every packer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "PackModel.h"
#include "PackTwins.h"

namespace orvex::pictor {
namespace {

using model::Averaging;
using model::Kind;
using model::PackCase;

// Picks the weave packer for a case by a family index of 0 to 15: eight for UYVY plus the sign
// pattern, so UYVY with signs 5 is member 13. The signs must lie in 0..7, or the index runs into
// the other byte order or past it.
WeavePackFn weave_of(const pack::PackFamilies& f, const PackCase& c) {
    const int i = (c.uyvy ? 8 : 0) + c.signs;
    return c.lineDrop ? f.weaveLineDrop[i] : f.weave[i];
}
// The same index picks the interpolating member. Line drop selects the array, not the index.
InterpPackFn interp_of(const pack::PackFamilies& f, const PackCase& c) {
    const int i = (c.uyvy ? 8 : 0) + c.signs;
    return c.lineDrop ? f.interpLineDrop[i] : f.interp[i];
}

// Walks both kinds, line drop on and off, both byte orders and the eight sign patterns, with 12
// random cases each: 768 packer runs. One generator feeds all of them, so a seed repeats the whole
// sequence, and changing a loop or a draw in random_case changes the cases after it.
void check_against_model(const pack::PackFamilies& families, Averaging averaging, unsigned seed) {
    std::mt19937 rng(seed);
    for (Kind kind : {Kind::Weave, Kind::Interp}) {
        for (bool lineDrop : {false, true}) {
            for (bool uyvy : {false, true}) {
                for (int signs = 0; signs < 8; ++signs) {
                    for (int n = 0; n < 12; ++n) {
                        const PackCase c = model::random_case(rng, kind, lineDrop, uyvy, signs);
                        // Both lookups are made for each case, but run calls just the one that
                        // fits the case's kind.
                        const auto got = model::run(c, weave_of(families, c), interp_of(families, c));
                        // The duplicate offset is one pitch, the same value run hands to the
                        // interpolating packer, so the last line lands on the row below the line
                        // before it. Both sides start from the same pattern, so a stray write into
                        // the row skips shows up as a difference.
                        const auto want = model::expected_output(c, averaging, c.pitch(), model::initial_output(c));
                        // The assertion returns from this helper at the first mismatch, and the
                        // description gives the case's shape and offsets.
                        ASSERT_EQ(model::first_difference(got, want, c.pitch()), "") << c.describe();
                    }
                }
            }
        }
    }
}

TEST(PortablePackers, TruncatingMatchesTheModel) {
    check_against_model(pack::PortableTruncatingPackers(), Averaging::Truncating, 11);
}

TEST(PortablePackers, RoundingMatchesTheModel) {
    check_against_model(pack::PortableRoundingPackers(), Averaging::Rounding, 12);
}

// A hand-worked picture of 8 x 4 anchors the model itself: output row 0 =
// avg(luma 0, 1) with avg(chroma 0, 1); row 1 = avg(luma 1, 2) with the same
// chroma; rows 2 and 3 = avg(luma 2, 3) with chroma row 1 as it stands.
TEST(PortablePackers, InterpolatingRowsOfASmallPicture) {
    std::vector<std::uint8_t> luma(32), chroma(16);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 8; ++i) luma[r * 8 + i] = static_cast<std::uint8_t>(10 * r + i);  // 0..37
    // Each column adds up to an odd number (100 + 121, 101 + 122 and so on), so the rounding and
    // truncating averages differ in every chroma byte.
    for (int i = 0; i < 8; ++i) {
        chroma[i] = static_cast<std::uint8_t>(100 + i);
        chroma[8 + i] = static_cast<std::uint8_t>(121 + i);
    }
    std::vector<std::uint8_t> out(4 * 16);
    // The default context has zero offsets, so the add signs in pattern 7 leave the averages as
    // they are. No keep flags are set, which suits the entries without line drop used here.
    const PackContext context;
    GetOverlayPackTable().entries[OverlayPackTable::index(false, 1, false, 7)](
        out.data(), luma.data(), chroma.data(), 8, 4, 0, 0, 16, context);
    // Rounding: avg(0, 10) = 5, avg(100, 121) = 111 (110.5 rounded up).
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 111);
    // Output rows are 16 bytes apart, so bytes 16, 32 and 48 start rows 1, 2 and 3.
    EXPECT_EQ(out[16], 15);   // avg(10, 20)
    EXPECT_EQ(out[17], 111);
    EXPECT_EQ(out[32], 25);   // avg(20, 30)
    EXPECT_EQ(out[33], 121);  // chroma row 1 unaveraged
    EXPECT_TRUE(std::equal(out.begin() + 32, out.begin() + 48, out.begin() + 48));
    // Truncating halves: 0/2 + 10/2 = 5 and 100/2 + 121/2 = 110.
    GetOverlayPackTable().entries[OverlayPackTable::index(false, 0, false, 7)](
        out.data(), luma.data(), chroma.data(), 8, 4, 0, 0, 16, context);
    // Luma 0 and 10 are both even, so this byte is 5 under either averaging; the chroma byte after
    // it tells them apart.
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 110);
}

TEST(ColourOffsets, VectorsLayOverEightSourceBytes) {
    PictureOffsets o;
    EXPECT_EQ(o.luma | o.cb | o.cr, 0u);
    SetColourAdjust(o, 0x1234, 7, 0xFF);  // only the low 8 bits count
    EXPECT_EQ(o.luma, 0x3434343434343434ull);
    // Read as little-endian bytes, Cb sits at the even positions and Cr at the odd ones, matching
    // the interleaved chroma source. The zero bytes between them let each vector leave the other
    // component alone.
    EXPECT_EQ(o.cb, 0x0007000700070007ull);
    EXPECT_EQ(o.cr, 0xFF00FF00FF00FF00ull);
    EXPECT_EQ(o.luma_offset(), 0x34);
    EXPECT_EQ(o.cb_offset(), 7);
    EXPECT_EQ(o.cr_offset(), 0xFF);
    // A true argument means add. Luma weighs 4, Cb 2 and Cr 1, the same bits the model tests when
    // it applies the offsets.
    EXPECT_EQ(SignPattern(true, true, true), 7);
    EXPECT_EQ(SignPattern(true, false, false), 4);
    EXPECT_EQ(SignPattern(false, true, false), 2);
    EXPECT_EQ(SignPattern(false, false, true), 1);
}

// Colour settings 0..100 become an offset abs(setting - 50) and a sign;
// each case packs one flat 8 x 2 weave picture in every group's table.
TEST(ColourOffsets, SettingsSaturateAndTouchOnlyTheirBytes) {
    struct Case {
        int lumaSetting, cbSetting, crSetting;
        std::uint8_t y, cb, cr;           // source
        std::uint8_t wantY, wantCb, wantCr;
        const char* why;
    };
    const Case cases[] = {
        {50, 50, 50, 30, 40, 60, 30, 40, 60, "neutral: the plain interleave"},
        {0, 50, 50, 30, 40, 60, 0, 40, 60, "setting 0 subtracts 50 from luma, clamped at 0"},
        {100, 50, 50, 230, 40, 60, 255, 40, 60, "setting 100 adds 50, clamped at 255"},
        {49, 50, 50, 30, 40, 60, 29, 40, 60, "49 subtracts 1"},
        {51, 50, 50, 30, 40, 60, 31, 40, 60, "51 adds 1"},
        {50, 80, 50, 30, 40, 60, 30, 70, 60, "a Cb offset changes only Cb"},
        {50, 50, 10, 30, 40, 60, 30, 40, 20, "a Cr offset changes only Cr"},
        {50, 0, 100, 30, 40, 230, 30, 0, 255, "Cb and Cr saturate apart"},
    };
    for (const Case& k : cases) {
        PackContext context;
        // The offset carries only the distance from 50 and the pattern carries the direction.
        // Setting 10 gives offset 40 with a clear sign bit, so Cr 60 becomes 20. Setting 50 counts
        // as adding, with offset 0.
        SetColourAdjust(context.offsets, std::abs(k.lumaSetting - 50), std::abs(k.cbSetting - 50),
                        std::abs(k.crSetting - 50));
        const int signs = SignPattern(k.lumaSetting >= 50, k.cbSetting >= 50, k.crSetting >= 50);
        // Two luma rows of 8 share a single chroma row, since weave uses chroma row k / 2 for line
        // k.
        std::vector<std::uint8_t> luma(16, k.y), chroma(8);
        for (int i = 0; i < 8; ++i) chroma[i] = i % 2 ? k.cr : k.cb;
        for (bool uyvy : {false, true}) {
            std::vector<std::uint8_t> out(32);
            GetWeavePackTable().entries[WeavePackTable::index(false, uyvy, signs)](
                out.data(), luma.data(), chroma.data(), 8, 2, 0, 0, context);
            // Steps through the four 4-byte groups of the first output row, each holding two
            // pixels.
            for (int g = 0; g < 16; g += 4) {
                // YUY2: Y Cb Y Cr; UYVY: Cb Y Cr Y.
                EXPECT_EQ(out[g + (uyvy ? 1 : 0)], k.wantY) << k.why;
                EXPECT_EQ(out[g + (uyvy ? 0 : 1)], k.wantCb) << k.why;
                EXPECT_EQ(out[g + (uyvy ? 3 : 2)], k.wantY) << k.why;
                EXPECT_EQ(out[g + (uyvy ? 2 : 3)], k.wantCr) << k.why;
            }
        }
    }
}

// The same two lines of 1s average to 0 in group 0 and to 1 in groups 1-3;
// two lines of 255 to 254 and 255.
TEST(OverlayPackTable, AveragingPerProcessorGroup) {
    for (std::uint8_t v : {std::uint8_t{1}, std::uint8_t{255}}) {
        std::vector<std::uint8_t> luma(4 * 8, v), chroma(2 * 8, v), out(4 * 16);
        for (ProcessorGroup g = 0; g < 4; ++g) {
            GetOverlayPackTable().entries[OverlayPackTable::index(false, g, false, 7)](
                out.data(), luma.data(), chroma.data(), 8, 4, 0, 0, 16, PackContext{});
            // Both test values are odd, so halving before adding loses one: 1 gives 0 + 0 = 0 and
            // 255 gives 127 + 127 = 254. Rounding gives (1 + 1 + 1) / 2 = 1 and 511 / 2 = 255.
            const std::uint8_t want = g == 0 ? static_cast<std::uint8_t>(v - 1) : v;
            EXPECT_EQ(out[0], want) << "group " << g << " value " << int(v);
            // The chroma check needs one of the first rows, because the last two output rows take
            // their chroma without averaging.
            EXPECT_EQ(out[1], want) << "group " << g << " value " << int(v);
        }
    }
}

TEST(OverlayPackTable, LayoutAndGroups) {
    const OverlayPackTable& t = GetOverlayPackTable();
    for (auto fn : t.entries) EXPECT_NE(fn, nullptr);
    // Line drop adds 64, each group 16, UYVY 8, and the signs the rest: 64 + 48 + 8 + 7 = 127.
    EXPECT_EQ(OverlayPackTable::index(true, 3, true, 7), 127);
    EXPECT_EQ(OverlayPackTable::index(false, 2, false, 0), 32);
    for (int i = 0; i < 16; ++i) {
        // Compares the function pointers themselves, so groups 1 and 3 must share routines, not
        // merely produce equal bytes. The next check does the same for the line-drop half, 64
        // entries further on.
        EXPECT_EQ(t.entries[48 + i], t.entries[16 + i]) << i;    // group 3 = group 1
        EXPECT_EQ(t.entries[112 + i], t.entries[80 + i]) << i;
        EXPECT_EQ(t.entries[i], pack::PortableTruncatingPackers().interp[i]) << i;
        EXPECT_EQ(t.entries[64 + i], pack::PortableTruncatingPackers().interpLineDrop[i]) << i;
    }
    const WeavePackTable& w = GetWeavePackTable();
    for (int i = 0; i < 64; ++i) {
        // Weave entries have no group, yet line drop starts at 32, so slots 16 to 31 and 48 to 63
        // stay null and must not be called.
        const bool used = (i < 16) || (i >= 32 && i < 48);
        EXPECT_EQ(w.entries[i] != nullptr, used) << i;
    }
    EXPECT_EQ(WeavePackTable::index(true, true, 7), 47);
}

// Line drop with every flag set gives what the routine without line drop
// gives; flags 1, 0, 1, 0 in weave write luma rows 0, 2, 4 with chroma rows
// 0, 1, 2 at full width.
TEST(LineDrop, AllKeptEqualsNoDropAndAlternateRowsHalve) {
    std::mt19937 rng(5);
    for (bool uyvy : {false, true}) {
        PackCase c = model::random_case(rng, Kind::Interp, true, uyvy, 5);
        // The random case may drop lines, so its flags are overwritten before the comparison.
        std::fill(c.keep.begin(), c.keep.end(), 1u);
        for (ProcessorGroup g = 0; g < 4; ++g) {
            const auto& t = GetOverlayPackTable().entries;
            const auto dropped = model::run(c, nullptr, t[OverlayPackTable::index(true, g, uyvy, 5)]);
            const auto plain = model::run(c, nullptr, t[OverlayPackTable::index(false, g, uyvy, 5)]);
            EXPECT_EQ(dropped, plain) << "group " << g;
        }
    }
    // The shape fields are replaced after the case is drawn, so the flags and both source buffers
    // must be resized to match. The output size follows by itself, because dest_size computes it
    // from the fields.
    PackCase c = model::random_case(rng, Kind::Weave, true, false, 7);
    c.lumaOffset = c.cbOffset = c.crOffset = 0;
    c.rows = 6;
    c.srcSkip = 0;
    c.dstSkip = 0;
    c.width = 8;
    c.keep = {1, 0, 1, 0, 1, 0};
    c.luma.resize(6 * 8);
    c.chroma.resize(3 * 8);
    for (std::size_t i = 0; i < c.luma.size(); ++i) c.luma[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < c.chroma.size(); ++i) c.chroma[i] = static_cast<std::uint8_t>(200 + i);
    const auto out = model::run(c, GetWeavePackTable().entries[WeavePackTable::index(true, false, 7)], nullptr);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(out[row * 16 + 0], 2 * row * 8) << row;       // luma row 2 * row
        EXPECT_EQ(out[row * 16 + 1], 200 + row * 8) << row;     // chroma row `row`
        EXPECT_EQ(out[row * 16 + 14], 2 * row * 8 + 7) << row;
    }
}

// The last pair of the interpolating line-drop kind: flags 1, 1 write the
// line at the current row and the next; 1, 0 only at the current; 0, 1 only
// at the row after the current one.
TEST(LineDrop, LastPairFlags) {
    std::mt19937 rng(9);
    for (auto last : {std::pair{1u, 1u}, std::pair{1u, 0u}, std::pair{0u, 1u}}) {
        PackCase c = model::random_case(rng, Kind::Interp, true, false, 7);
        c.rows = 4;
        c.srcSkip = 0;
        c.luma.resize(4 * c.width);
        c.chroma.resize(2 * c.width);
        // Dropping the first two lines leaves the output position at row 0, so whatever the last
        // pair writes lands in rows 0 and 1.
        c.keep = {0, 0, last.first, last.second};
        const auto out = model::run(c, nullptr, GetOverlayPackTable().entries[OverlayPackTable::index(true, 1, false, 7)]);
        const auto untouched = model::initial_output(c);
        const std::size_t row0 = 0, row1 = static_cast<std::size_t>(c.pitch());
        // A row counts as written if any of its bytes differs from the pattern the buffer held
        // before the call.
        const bool wrote0 = !std::equal(out.begin(), out.begin() + 2 * c.width, untouched.begin());
        const bool wrote1 = !std::equal(out.begin() + row1, out.begin() + row1 + 2 * c.width, untouched.begin() + row1);
        EXPECT_EQ(wrote0, last.first != 0);
        EXPECT_EQ(wrote1, last.second != 0);
        if (wrote0 && wrote1) {
            // Both of the last lines show the same averaged luma and the same chroma row, so when
            // both are kept the two rows must be identical.
            EXPECT_TRUE(std::equal(out.begin() + row0, out.begin() + 2 * c.width, out.begin() + row1));
        }
    }
}

}  // namespace
}  // namespace orvex::pictor
