// The multichannel extension of Layer II: hand-built 3/2 frames whose centre
// carries the same codes as the left and right channels of a plain stereo
// frame, so the downmix can be checked against the plain decode.
#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "FrameWriter.h"

namespace {

constexpr double kWeight = 0.6142059706452162;  // w of the downmix

// Decodes `plan` frames (phases 0-2) after two silent frames that flush the
// synthesis history; returns the last three frames' output.
std::vector<std::int16_t> decode_sequence(IAudioDec& dec, mpatest::Layer2McFrame plan) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> pcm(1152 * 2);
    mpatest::Layer2McFrame silent;
    silent.base_signal = false;
    silent.multichannel = false;
    for (int f = 0; f < 5; ++f) {
        mpatest::Layer2McFrame s = f < 2 ? silent : plan;
        s.phase = f;
        const auto bytes = mpatest::write_layer2_frame(s);
        std::vector<std::uint16_t> buf(bytes.size() / 2);
        std::memcpy(buf.data(), bytes.data(), bytes.size());
        EXPECT_EQ(dec.Decode(buf.data(), pcm.data()), 0);  // the extension never fails the call
        if (f >= 2) out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}

struct McCase {
    const char* name;
    int procedure;
    double centre_ratio;  // expected output / plain stereo output of the same codes
    bool lfe = false;     // with an LFE channel, read and left out of the output
};

class MultichannelTest : public LayerdecTest, public ::testing::WithParamInterface<McCase> {};

TEST_P(MultichannelTest, CentreReachesBothOutputsThroughTheDownmix) {
    const McCase c = GetParam();
    mpatest::Layer2McFrame plain;
    plain.base_signal = true;
    plain.multichannel = false;
    const auto reference = decode_sequence(*dec, plain);
    mpatest::Layer2McFrame mc;
    mc.dematrix_procedure = c.procedure;
    mc.lfe = c.lfe;
    const auto ours = decode_sequence(*dec, mc);
    ASSERT_EQ(ours.size(), reference.size());
    double energy = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Both are truncated to integers: allow one step each.
        ASSERT_NEAR(ours[i], c.centre_ratio * reference[i], 2.0 + std::fabs(c.centre_ratio)) << c.name << " " << i;
        energy += static_cast<double>(ours[i]) * ours[i];
    }
    EXPECT_GT(energy, 1e6) << "the centre carries sound";
}

// Procedure 3: no matrixing, left = g (L + w C + w Ls) with L = 0.
// Procedure 0: L = 2.414 (Lo - C'), C = 3.414 C' (C' the transmitted
// centre), so left = g (-2.414 + w 3.414) C'.
// Procedure 1: L = 2.207 (Lo - C'), C = 3.121 C'.
INSTANTIATE_TEST_SUITE_P(
    Procedures, MultichannelTest,
    ::testing::Values(McCase{"no_matrix", 3, kWeight}, McCase{"no_matrix_with_lfe", 3, kWeight, true},
                      McCase{"procedure0", 0, -2.414213562373095 + kWeight * 3.414213562373095},
                      McCase{"procedure1", 1, -2.2071067811865475 + kWeight * 3.1213203435596424845}),
    [](const ::testing::TestParamInfo<McCase>& info) { return std::string(info.param.name); });

TEST_F(LayerdecTest, ExtensionFailingItsCrcIsIgnored) {
    // Bits of the extension header, the composite status and the allocation
    // are all under the CRC; the CRC word itself too. Any flip silences the
    // extension, so only the (silent) base channels play.
    const int flips[] = {1, 3, 6, 17, 25, 30, 40, 60, 100};
    for (int bit : flips) {
        mpatest::Layer2McFrame mc;
        mc.corrupt_bit = bit;
        const auto out = decode_sequence(*dec, mc);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; })) << "bit " << bit;
    }
    mpatest::Layer2McFrame intact;
    const auto out = decode_sequence(*dec, intact);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }));
}

TEST_F(LayerdecTest, CrosstalkFromAChannelWithoutScaleFactorGivesSilence) {
    // Rs is reproduced from R, whose scale factor index is 63 (no scale
    // factor, all zeros): the copy is silence, not a division by zero.
    mpatest::Layer2McFrame plain;
    plain.base_signal = true;
    plain.multichannel = false;
    const auto reference = decode_sequence(*dec, plain);
    mpatest::Layer2McFrame mc;
    mc.base_signal = true;
    mc.base_scf = 63;
    mc.rs_from_base = true;
    const auto ours = decode_sequence(*dec, mc);
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], kWeight * reference[i], 3.0) << i;
}

TEST_F(LayerdecTest, OneChannelMixOfEqualChannelsEqualsEachChannel) {
    mpatest::Layer2McFrame plain;
    plain.base_signal = true;
    plain.multichannel = false;
    const auto out = decode_sequence(*dec, plain);
    set(MpaParam::OutputMode, 1);
    const std::int32_t map[6] = {2, 0, 3, 4, 5, 1};
    dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    std::vector<std::int16_t> pcm(1152);
    std::vector<std::int16_t> mono;
    mpatest::Layer2McFrame silent;
    silent.multichannel = false;
    for (int f = 0; f < 5; ++f) {
        mpatest::Layer2McFrame s = f < 2 ? silent : plain;
        s.phase = f;
        const auto bytes = mpatest::write_layer2_frame(s);
        std::vector<std::uint16_t> buf(bytes.size() / 2);
        std::memcpy(buf.data(), bytes.data(), bytes.size());
        ASSERT_EQ(dec->Decode(buf.data(), pcm.data()), 0);
        if (f >= 2) mono.insert(mono.end(), pcm.begin(), pcm.end());
    }
    ASSERT_EQ(mono.size() * 2, out.size());
    for (std::size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
        ASSERT_NEAR(mono[i], out[2 * i], 1);
    }
}

}  // namespace
