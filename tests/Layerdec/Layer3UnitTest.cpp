// Layer III parts on hand-made input: Huffman region and count1 limits,
// scale factor partitions and the intensity stereo positions of the lower
// sampling frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "FrameWriter.h"
#include "Layer3.h"
#include "Layer3Tables.h"

namespace {

using layerdec::GranuleChannel;

struct MainData {
    std::vector<std::uint8_t> bytes;
    // The buffer size is the written bits rounded up to whole bytes plus 8 more. The tests hand
    // the reader size() - 8, so those 8 bytes lie outside the length it is told: 12 bits give 2 +
    // 8 = 10 bytes, of which the reader is given 2.
    explicit MainData(const mpatest::BitWriter& w) : bytes(w.bytes((w.size() + 7) / 8 + 8)) {}
};

TEST(Layer3Huffman, CountOneQuadruplePastTheGranuleIsDropped) {
    // count1 table B: '1111' is 0 0 0 0, '0000' is 1 1 1 1 followed by four
    // sign bits. Two quadruples take 4 + 8 bits.
    mpatest::BitWriter w;
    w.put(0xF, 4);
    w.put(0x0, 4);
    w.put(0x5, 4);  // signs: - + - +  (1 = negative)
    const MainData data(w);
    GranuleChannel gc;
    gc.count1_table = 1;
    struct Case {
        std::size_t part3_bits;
        int lines;
    };
    // The 12-bit limit takes in both quadruples, the 10-bit limit ends inside the second one's
    // sign bits, and the 4-bit limit ends right after the first. Only the first case may report 8
    // lines.
    for (const Case c : {Case{12, 8}, Case{10, 4}, Case{4, 4}}) {
        layerdec::MainDataReader bits(data.bytes.data(), data.bytes.size() - 8);
        std::vector<int> values(576, 99);
        const int lines = layerdec::read_huffman(bits, gc, 0, c.part3_bits, values.data());
        EXPECT_EQ(lines, c.lines) << c.part3_bits;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(values[i], 0);
        if (c.lines == 8) EXPECT_EQ((std::vector<int>(values.begin() + 4, values.begin() + 8)), (std::vector<int>{1, -1, 1, -1}));
        else EXPECT_EQ(values[4], 99) << "the dropped quadruple is not stored";
    }
}

TEST(Layer3Huffman, BigValueOverrunFailsTheGranule) {
    mpatest::BitWriter w;
    for (int i = 0; i < 8; ++i) w.put(0, 3);  // table 1: '000' is 1 1, plus two sign bits each
    const MainData data(w);
    GranuleChannel gc;
    // Four pairs need 4 x (3 + 2) = 20 bits and 24 are written, so the data itself does not run
    // out. The second pair ends at bit 10, past the limit of 6, and that has to give -1 rather
    // than a shortened line count.
    gc.big_values = 4;
    gc.table_select[0] = gc.table_select[1] = gc.table_select[2] = 1;
    layerdec::MainDataReader bits(data.bytes.data(), data.bytes.size() - 8);
    std::vector<int> values(576);
    EXPECT_EQ(layerdec::read_huffman(bits, gc, 0, 6, values.data()), -1);
}

TEST(Layer3Huffman, RegionCountsPastTheBandTableEndAtTheLastLine) {
    // 288 pairs of table 1's '1' (0, 0) in every region.
    mpatest::BitWriter w;
    for (int i = 0; i < 288; ++i) w.put(1, 1);
    const MainData data(w);
    GranuleChannel gc;
    gc.big_values = 288;
    gc.region0_count = 15;
    gc.region1_count = 7;
    gc.table_select[0] = gc.table_select[1] = gc.table_select[2] = 1;
    for (int rate = 0; rate < 9; ++rate) {
        layerdec::MainDataReader bits(data.bytes.data(), data.bytes.size() - 8);
        // The filler 5 shows that each line is really written as zero. The reader is rebuilt for
        // each rate because the test checks for exactly 288 bits consumed.
        std::vector<int> values(576, 5);
        EXPECT_EQ(layerdec::read_huffman(bits, gc, rate, 288, values.data()), 576);
        EXPECT_EQ(bits.bit_position(), 288u);
        for (int v : values) ASSERT_EQ(v, 0);
    }
}

TEST(Layer3ScaleFactors, LowerRateIntensityLimitIsTwoToSlenMinusOne) {
    layerdec::Layer3Header hd;
    hd.lsf = 1;
    hd.mode = 1;
    hd.mode_extension = 1;  // intensity stereo
    layerdec::SideInfo side;
    // scalefac_compress 216: intensity class isc = 108 -> slen 3, 0, 0, table {7, 7, 7}.
    side.gr[0][1].scalefac_compress = 216;
    mpatest::BitWriter w;
    // Only the first seven bands have a length above 0, so 7 x 3 = 21 bits are read. Their limit
    // is 2^3 - 1 = 7; the bands of length 0 read nothing and get 2^0 - 1 = 0.
    for (int b = 0; b < 7; ++b) w.put(static_cast<std::uint32_t>(b), 3);
    const MainData data(w);
    layerdec::MainDataReader bits(data.bytes.data(), data.bytes.size() - 8);
    layerdec::ScaleFactors sf, sf0;
    layerdec::read_scale_factors(bits, hd, side, 0, 1, sf, sf0);
    EXPECT_EQ(bits.bit_position(), 21u);
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(sf.l[b], b);
        EXPECT_EQ(sf.l_is_limit[b], 7);
    }
    for (int b = 7; b < 21; ++b) EXPECT_EQ(sf.l_is_limit[b], 0);
}

TEST(Layer3Stereo, LowerRateIntensityLeavesIllegalPositionsAlone) {
    layerdec::Layer3State& st = layerdec::layer3_state();
    // With left at 1 and right at 0 everywhere, each output line is directly the factor that was
    // applied to its channel.
    for (int i = 0; i < 576; ++i) st.xr[0][i] = 1.0f, st.xr[1][i] = 0.0f;
    st.nonzero_lines[0] = 576;
    // A right channel without nonzero lines makes intensity stereo start at band 0.
    st.nonzero_lines[1] = 0;
    GranuleChannel gc;  // long blocks
    layerdec::ScaleFactors sf;
    // Bands 0-6: positions 0, 1, 2, 3, 3, 7, 7 under limit 7; bands 7-20: position 0 under limit 0.
    const int pos[7] = {0, 1, 2, 3, 3, 7, 7};
    for (int b = 0; b < 7; ++b) sf.l[b] = static_cast<std::uint8_t>(pos[b]), sf.l_is_limit[b] = 7;
    layerdec::stereo_process(st, gc, sf, 3, true, false, true);
    const auto& bands = layerdec::kBandLayouts[3];
    const double io = std::pow(2.0, -0.25);
    // An odd position p scales left by io^((p + 1) / 2), and an even one above 0 scales right by
    // io^(p / 2). Position 3 thus gives left io^2 and right 1. Position 7 equals the limit, so
    // both channels keep their input, 1 and 0.
    const double expect_left[7] = {1, io, 1, io * io, io * io, 1, 1};
    const double expect_right[7] = {1, 1, io, 1, 1, 0, 0};
    for (int b = 0; b < 7; ++b) {
        const int i = bands.long_start[b];
        EXPECT_NEAR(st.xr[0][i], expect_left[b], 1e-6) << b;
        EXPECT_NEAR(st.xr[1][i], expect_right[b], 1e-6) << b;
    }
    // Position 0 would normally copy left to right at full level. Here it equals the limit 0 and
    // counts as illegal, so right has to stay 0.
    for (int b = 7; b < 22; ++b) EXPECT_EQ(st.xr[1][bands.long_start[b]], 0.0f) << b;
    // The test changed the shared decoder state in place, so it is reset before another test uses
    // it.
    layerdec::reset_layer3(false, 0, false);
}

TEST(Layer3Stereo, Mpeg1IntensityRatiosAndTheIllegalPosition) {
    layerdec::Layer3State& st = layerdec::layer3_state();
    for (int i = 0; i < 576; ++i) st.xr[0][i] = 1.0f, st.xr[1][i] = 0.0f;
    st.nonzero_lines[0] = 576;
    st.nonzero_lines[1] = 0;
    GranuleChannel gc;
    layerdec::ScaleFactors sf;
    // Positions run 0 to 7 repeatedly, which makes bands 7 and 15 the illegal ones among those
    // checked.
    for (int b = 0; b < 22; ++b) sf.l[b] = static_cast<std::uint8_t>(b % 8), sf.l_is_limit[b] = 7;
    layerdec::stereo_process(st, gc, sf, 0, false, false, true);
    const auto& bands = layerdec::kBandLayouts[0];
    for (int b = 0; b < 21; ++b) {
        const int pos = b % 8;
        const int i = bands.long_start[b];
        if (pos == 7) {
            EXPECT_EQ(st.xr[0][i], 1.0f) << b;
            EXPECT_EQ(st.xr[1][i], 0.0f) << b;
            continue;
        }
        // Position 3 gives tan(pi / 4) = 1 and so 0.5 for each side. Position 6 would be tan(pi /
        // 2), which is unbounded; 1e300 keeps the quotients finite, at 1 for left and practically
        // 0 for right.
        const double t = pos == 6 ? 1e300 : std::tan(pos * std::numbers::pi / 12);
        EXPECT_NEAR(st.xr[0][i], t / (1 + t), 1e-6) << b;
        EXPECT_NEAR(st.xr[1][i], 1 / (1 + t), 1e-6) << b;
    }
    layerdec::reset_layer3(false, 0, false);
}

}  // namespace
