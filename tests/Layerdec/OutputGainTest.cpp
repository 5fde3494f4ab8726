// The level of Layer I/II output by output mode and stream channels, against
// ffmpeg's decoding of ffmpeg-made streams: every output passes the decoded
// channels at the downmix gain g, except a one-channel stream copied to a
// two-channel output, which stays whole.
#include <cctype>
#include <iostream>

#include "DecoderFixture.h"

namespace {

struct GainCase {
    const char* file;
    int outputMode;  // 1 = one channel (1/0), 2 = two channels (2/0)
    double gain;     // of the output against the reference decode
};

class OutputGainTest : public LayerdecTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(OutputGainTest, MatchesFfmpegAtTheModesGain) {
    const GainCase c = GetParam();
    const std::string name = c.file;
    const auto data = load(name);
    REQUIRE_FIXTURE(data, name);
    const auto frames = mpatest::split_frames(data);
    ASSERT_FALSE(frames.empty());
    const int streamChannels = frames[0].channels;
    auto ref = mpatest::read_pcm(mpatest::fixture(name.substr(0, name.rfind('.')) + ".ffmpeg.raw"));
    ASSERT_FALSE(ref.empty());

    set(MpaParam::OutputMode, c.outputMode);
    const int outputs = c.outputMode == 1 ? 1 : 2;
    if (outputs == 1) {
        const std::int32_t map[6] = {2, 0, 3, 4, 5, 1};  // centre first, as the host maps 1/0
        dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    }
    auto ours = mpatest::decode_all(*dec, data, outputs);

    // The reference in our layout: one channel is the mean of the stream's
    // channels, two channels repeat a one-channel stream.
    std::vector<std::int16_t> expect;
    const std::size_t frames_out = ref.size() / static_cast<std::size_t>(streamChannels);
    for (std::size_t i = 0; i < frames_out; ++i) {
        const int l = ref[i * static_cast<std::size_t>(streamChannels)];
        const int r = ref[i * static_cast<std::size_t>(streamChannels) + (streamChannels - 1)];
        if (outputs == 1) {
            expect.push_back(static_cast<std::int16_t>((l + r) / 2));
        } else {
            expect.push_back(static_cast<std::int16_t>(l));
            expect.push_back(static_cast<std::int16_t>(r));
        }
    }
    ASSERT_EQ(expect.size(), ours.size());
    // The synthesis history lives on from earlier streams: leave out the
    // first frame.
    const auto skip = static_cast<std::ptrdiff_t>(frames[0].samples * outputs);
    ours.erase(ours.begin(), ours.begin() + skip);
    expect.erase(expect.begin(), expect.begin() + skip);
    const double snr = mpatest::snr_db(expect, ours, c.gain);
    std::cout << "[ SNR ] " << name << " output mode " << c.outputMode << ": " << snr << " dB\n";
    // A wrong gain (g against 1) alone limits the SNR to about 18 dB.
    EXPECT_GE(snr, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputGainTest,
                         ::testing::Values(GainCase{"l2_ffmpeg_mono_48k_96.mp2", 1, kGain},
                                           GainCase{"l2_ffmpeg_mono_48k_96.mp2", 2, 1.0},
                                           GainCase{"l2_ffmpeg_stereo_48k_64.mp2", 1, kGain},
                                           GainCase{"l2_ffmpeg_stereo_48k_64.mp2", 2, kGain}),
                         [](const ::testing::TestParamInfo<GainCase>& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n + "_mode" + std::to_string(info.param.outputMode);
                         });

}  // namespace
