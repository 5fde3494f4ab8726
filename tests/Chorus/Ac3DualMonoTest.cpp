// 1+1 (dual mono) streams, made here from a 2/0 stream, decoded by every
// DualMonoSelect and output width and compared with ffmpeg (both
// programmes as stereo) and liba52 (each programme alone).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "Ac3TestSupport.h"

extern "C" {
#include <a52dec/a52.h>
}

namespace chorus::test {
namespace {

// SetUp turns the stereo fixture into 1+1 frames and keeps liba52's decode of each programme as a
// mono reference. The tests then decode the same frames through Decode and compare the result with
// ffmpeg's stereo output or with a weighted sum from Mix. A skip or a fatal assertion in SetUp
// keeps the test body from running.
class DualMono : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = FixturePath("stereo_48k_192k_nocpl.ac3");
        if (path.empty()) GTEST_SKIP() << "fixtures missing";
        // Frames that ToDualMono rejects are left out before any decoder runs, so all decoders see
        // the same list and stay aligned.
        for (Frame& f : WithoutDither(ReadFrames(path)))
            if (ToDualMono(f)) m_frames.push_back(f);
        ASSERT_GE(m_frames.size(), 10u);
        int channels = 0;
        m_first = DecodeLiba52(m_frames, A52_CHANNEL1, channels);
        ASSERT_EQ(channels, 1);
        m_second = DecodeLiba52(m_frames, A52_CHANNEL2, channels);
        ASSERT_EQ(channels, 1);
    }

    Decoded Decode(int outputMode, int select) {
        Ac3Params p;
        p.outputMode = static_cast<std::int16_t>(outputMode);
        p.lfe = 0;
        p.dualMonoSelect = static_cast<std::int16_t>(select);
        p.compressionMode = 2;
        // The map is indexed L, C, R and holds the interleaved output position: mono sends C to 0,
        // three fronts use 0, 1, 2, and two fronts put R at 1.
        if (outputMode == 1) p.channelMap[1] = 0;
        else if (outputMode == 3) p.channelMap[1] = 1, p.channelMap[2] = 2;
        else p.channelMap[2] = 1;
        Decoded d = DecodeCore(m_frames, p);
        // A fatal ASSERT needs a void function, so a failure is recorded here and the caller
        // carries on.
        EXPECT_EQ(d.failures, 0);
        return d;
    }

    // a x first + b x second, one channel.
    std::vector<float> Mix(double a, double b) const {
        std::vector<float> out(m_first.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(a * m_first[i] + b * m_second[i]);
        return out;
    }

    std::vector<Frame> m_frames;
    std::vector<float> m_first, m_second;
};

TEST_F(DualMono, BothProgrammesAsStereoMatchFfmpeg) {
    const std::string edited = (std::filesystem::temp_directory_path() /
                                ("chorus_dualmono_" + std::to_string(getpid()) + ".ac3")).string();
    WriteFrames(edited, m_frames);
    std::vector<float> ref = DecodeFfmpeg(edited, "ac3", 2);
    // Removed before the assertion, so an empty decode leaves no file behind.
    std::filesystem::remove(edited);
    ASSERT_FALSE(ref.empty());
    for (int mode : {0, 2}) {
        Decoded ours = Decode(mode, 0);
        for (int c = 0; c < 2; ++c) {
            double snr = ChannelSnr(ref, 2, c, ours.pcm, 2, c);
            std::printf("1+1 as stereo (mode %d), channel %d: %.1f dB\n", mode, c, snr);
            EXPECT_GT(snr, 60.0);
        }
    }
}

TEST_F(DualMono, SelectionPerOutputWidth) {
    // One programme spread over two outputs keeps its power: h squared twice is 1.
    const double h = 0.7071067811865476;
    struct Case {
        int mode, select;
        double first[3], second[3];  // per output position: share of each programme
    };
    // Unlisted shares are zero. In {3, 0} the programmes go left and right with a silent centre;
    // in {3, 1} the first sits alone in the centre at full level.
    const Case cases[] = {
        {1, 0, {0.5}, {0.5}},        {1, 1, {1.0}, {0.0}},           {1, 2, {0.0}, {1.0}},
        {1, 3, {0.5}, {0.5}},        {2, 1, {h, h}, {0, 0}},         {2, 2, {0, 0}, {h, h}},
        {2, 3, {0.5, 0.5}, {0.5, 0.5}}, {3, 0, {1, 0, 0}, {0, 0, 1}}, {3, 1, {0, 1, 0}, {0, 0, 0}},
        {3, 2, {0, 0, 0}, {0, 1, 0}}, {3, 3, {0, 0.5, 0}, {0, 0.5, 0}},
    };
    for (const Case& c : cases) {
        Decoded ours = Decode(c.mode, c.select);
        for (int k = 0; k < ours.channels; ++k) {
            std::vector<float> ref = Mix(c.first[k], c.second[k]);
            // A silent reference gives no meaningful ratio, so these positions must be exactly
            // zero.
            if (c.first[k] == 0 && c.second[k] == 0) {
                bool silent = true;
                // With three channels, position 2 visits samples 2, 5, 8 and so on.
                for (std::size_t i = static_cast<std::size_t>(k); i < ours.pcm.size(); i += static_cast<std::size_t>(ours.channels))
                    silent = silent && ours.pcm[i] == 0;
                EXPECT_TRUE(silent) << "mode " << c.mode << " select " << c.select << " position " << k;
                continue;
            }
            double snr = ChannelSnr(ref, 1, 0, ours.pcm, ours.channels, k);
            std::printf("1+1 mode %d select %d position %d: %.1f dB\n", c.mode, c.select, k, snr);
            EXPECT_GT(snr, 60.0) << "mode " << c.mode << " select " << c.select << " position " << k;
        }
    }
}

}  // namespace
}  // namespace chorus::test
