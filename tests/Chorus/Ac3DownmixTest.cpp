// Downmixed output modes compared with liba52 (no level adjustment), on
// frames with dither switched off so both decoders are deterministic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "Ac3TestSupport.h"

extern "C" {
#include <a52dec/a52.h>
}

namespace chorus::test {
namespace {

// liba52's order for an output mode: LFE first when present, then the
// layout's channels as in the bitstream (L, C, R, Ls/S, Rs).
void Liba52Map(int outputMode, bool lfe, std::int32_t* map) {
    static constexpr int kLayout[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3, 4},
                                          {0, 1, 2, 3, 4}};
    for (int i = 0; i < 6; ++i) map[i] = 99;
    int pos = 0;
    if (lfe) map[5] = pos++;
    for (int k = 0; k < kOutputChannels[outputMode]; ++k) map[kLayout[outputMode][k]] = pos++;
}

struct DownmixCase {
    const char* file;
    int outputMode;  // ours
    int a52Flags;    // liba52's
    bool lfe;
    int compressionMode = 2;  // line mode: an overloaded mix is scaled down
    int stereoDownmix = 4;    // karaoke streams take the ordinary folds
};

class Liba52Downmix : public ::testing::TestWithParam<DownmixCase> {};

TEST_P(Liba52Downmix, MatchesLiba52) {
    const DownmixCase& c = GetParam();
    const std::string path = FixturePath(std::string(c.file) + ".ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    ASSERT_FALSE(frames.empty());

    int refChannels = 0;
    // In line mode an overloaded mix is scaled down: liba52 does the same
    // when asked to adjust the level.
    const int adjust = c.compressionMode == 2 ? A52_ADJUST_LEVEL : 0;
    std::vector<float> ref = DecodeLiba52(frames, c.a52Flags | adjust | (c.lfe ? A52_LFE : 0), refChannels);
    ASSERT_FALSE(ref.empty());

    Ac3Params p;
    p.outputMode = static_cast<std::int16_t>(c.outputMode);
    p.lfe = c.lfe ? 1 : 0;
    p.compressionMode = static_cast<std::int16_t>(c.compressionMode);
    p.stereoDownmix = static_cast<std::int16_t>(c.stereoDownmix);
    Liba52Map(c.outputMode, c.lfe, p.channelMap);
    Decoded ours = DecodeCore(frames, p);
    EXPECT_EQ(ours.failures, 0);
    ASSERT_EQ(ours.channels, refChannels);
    // The reference scaled by what liba52 leaves out: the dialogue level
    // (modes 1-3) and, in custom mode, the 11 dB offset of an overloaded mix.
    Ac3Core probe;
    std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
    probe.DecodeFrame(frames[0].data(), frames[0].size(), scratch.data(), Ac3Params{});
    const int dialnorm = probe.header().dialnorm[0] == 0 ? 31 : probe.header().dialnorm[0];
    double gain = c.compressionMode == 0 ? 1.0 : std::pow(10.0, -(31 - dialnorm) / 20.0);
    if (c.compressionMode == 0 && c.outputMode != 7 && c.outputMode != 3) gain *= 0.25 * (1.0 + 683.0 / 4096.0);
    for (int ch = 0; ch < refChannels; ++ch) {
        double snr = ChannelSnr(ref, refChannels, ch, ours.pcm, ours.channels, ch, gain);
        std::printf("%s mode %d channel %d: %.1f dB\n", c.file, c.outputMode, ch, snr);
        EXPECT_GT(snr, 60.0) << "channel " << ch;
    }
}

// Karaoke rows for a two-front output, checked against liba52's own 3/2
// decode mixed here by the pan law: L and R pass, C at the centre level,
// Ls and Rs at level x cos((1 -+ pan) pi/4) into L and R; in line mode the
// whole mix scaled down when an output's coefficients sum above 1.
TEST(KaraokeDownmix, RowsFollowThePanLaw) {
    const std::string path = FixturePath("karaoke_48k_384k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    int refChannels = 0;
    std::vector<float> native = DecodeLiba52(frames, A52_3F2R, refChannels);
    ASSERT_EQ(refChannels, 5);
    Ac3Core probe;
    std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
    probe.DecodeFrame(frames[0].data(), frames[0].size(), scratch.data(), Ac3Params{});
    ASSERT_TRUE(probe.header().karaoke);
    static constexpr double kCentre[4] = {0.7071067811865476, 0.5946035575013605, 0.5, 0.5946035575013605};
    const double clev = kCentre[probe.header().cmixlev];
    const double rows[4][2][2] = {{{0, 0}, {0, 0}}, {{1, 0}, {0, 0}}, {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}};
    const double pi4 = std::atan(1.0);
    for (int row = 0; row < 4; ++row) {
        // Surround coefficients into L and R, and the scale of the mix.
        double toLeft[2], toRight[2];
        double sumLeft = 1.0 + clev, sumRight = 1.0 + clev;
        for (int k = 0; k < 2; ++k) {
            const double level = rows[row][k][0], pan = rows[row][k][1];
            toLeft[k] = level * std::cos((1.0 - pan) * pi4);
            toRight[k] = level * std::cos((1.0 + pan) * pi4);
            sumLeft += std::fabs(toLeft[k]);
            sumRight += std::fabs(toRight[k]);
        }
        const double scale = 1.0 / std::max({1.0, sumLeft, sumRight});
        std::vector<float> ref;
        for (std::size_t i = 0; i + 5 <= native.size(); i += 5) {
            const float* s = &native[i];  // L, C, R, Ls, Rs
            double l = s[0] + clev * s[1], r = s[2] + clev * s[1];
            for (int k = 0; k < 2; ++k) {
                l += s[3 + k] * toLeft[k];
                r += s[3 + k] * toRight[k];
            }
            ref.push_back(static_cast<float>(scale * l));
            ref.push_back(static_cast<float>(scale * r));
        }
        Ac3Params p;
        p.outputMode = 2;
        p.lfe = 0;
        p.compressionMode = 2;
        p.stereoDownmix = static_cast<std::int16_t>(row);
        p.channelMap[0] = 0;
        p.channelMap[2] = 1;
        Decoded ours = DecodeCore(frames, p);
        for (int ch = 0; ch < 2; ++ch) {
            double snr = ChannelSnr(ref, 2, ch, ours.pcm, 2, ch);
            std::printf("karaoke row %d channel %d: %.1f dB\n", row, ch, snr);
            EXPECT_GT(snr, 60.0) << "row " << row << " channel " << ch;
        }
    }
}

// A loud 5.1 stream (every channel near full scale) mixed to two channels
// must not clip. In line mode, the host's default, the mix is scaled so
// that no output sums its inputs above full scale, as ffmpeg's decoder
// scales its Lo/Ro downmix; custom mode takes 11 dB off the gains instead,
// and the mix stays as it is.
struct LoudCase {
    const char* name;
    int outputMode;       // 0 Lt/Rt, 2 Lo/Ro
    int compressionMode;  // 2 line, 0 custom
    bool ffmpegDownmix;   // the reference is ffmpeg's own stereo downmix
};

class LoudDownmix : public ::testing::TestWithParam<LoudCase> {};

TEST_P(LoudDownmix, DoesNotClipAndMatchesTheScaledReference) {
    const LoudCase& c = GetParam();
    const std::string path = FixturePath("loud_51_48k_448k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    ASSERT_FALSE(frames.empty());
    const std::string edited = (std::filesystem::temp_directory_path() /
                                ("chorus_loud_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".ac3"))
                                   .string();
    WriteFrames(edited, frames);

    std::vector<float> ref;
    if (c.ffmpegDownmix) {
        ref = DecodeFfmpeg(edited, "ac3 -downmix stereo", 2);
    } else {
        // ffmpeg's 5.1 decode (L, R, C, LFE, Ls, Rs) through the matrix-surround
        // matrix, scaled by the sum of its coefficients in line mode or by
        // the 11 dB offset word (-7509: 2^-2 x (1 + 683/4096)) in custom mode.
        const std::vector<float> native = DecodeFfmpeg(edited, "ac3", 6);
        constexpr double k = 0.7071067811865476;
        const double scale = c.compressionMode == 2 ? 1.0 / (1.0 + 3.0 * k) : 0.25 * (1.0 + 683.0 / 4096.0);
        for (std::size_t i = 0; i + 6 <= native.size(); i += 6) {
            const float* s = &native[i];
            ref.push_back(static_cast<float>(scale * (s[0] + k * s[2] - k * s[4] - k * s[5])));
            ref.push_back(static_cast<float>(scale * (s[1] + k * s[2] + k * s[4] + k * s[5])));
        }
    }
    std::filesystem::remove(edited);
    ASSERT_FALSE(ref.empty());

    Ac3Params p;
    p.outputMode = static_cast<std::int16_t>(c.outputMode);
    p.compressionMode = static_cast<std::int16_t>(c.compressionMode);
    p.lfe = 0;
    p.channelMap[0] = 0;
    p.channelMap[2] = 1;
    Decoded ours = DecodeCore(frames, p);
    EXPECT_EQ(ours.failures, 0);
    ASSERT_EQ(ours.channels, 2);
    ASSERT_EQ(ours.pcm.size(), ref.size());
    std::size_t clipped = 0;
    for (std::int16_t v : ours.pcm) clipped += (v >= 32767 || v <= -32768) ? 1 : 0;
    EXPECT_EQ(clipped, 0u) << "of " << ours.pcm.size() << " samples";
    for (int ch = 0; ch < 2; ++ch) {
        const double snr = ChannelSnr(ref, 2, ch, ours.pcm, 2, ch);
        std::printf("loud 5.1 %s channel %d: %.1f dB, %zu clipped\n", c.name, ch, snr, clipped);
        EXPECT_GT(snr, 60.0) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Stereo, LoudDownmix,
                         ::testing::Values(LoudCase{"LoRo", 2, 2, true}, LoudCase{"LtRt", 0, 2, false},
                                           LoudCase{"LtRtCustom", 0, 0, false}),
                         [](const ::testing::TestParamInfo<LoudCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Modes, Liba52Downmix,
    ::testing::Values(DownmixCase{"l51_48k_448k", 7, A52_3F2R, true}, DownmixCase{"l51_48k_448k", 2, A52_STEREO, false},
                      DownmixCase{"l51_48k_448k", 0, A52_DOLBY, false}, DownmixCase{"l51_48k_448k", 1, A52_MONO, false},
                      DownmixCase{"l51_48k_448k", 3, A52_3F, true}, DownmixCase{"l51_32k_640k", 2, A52_STEREO, true},
                      DownmixCase{"l40_48k_224k", 2, A52_STEREO, false}, DownmixCase{"l40_48k_224k", 0, A52_DOLBY, false},
                      DownmixCase{"l40_48k_224k", 1, A52_MONO, false}, DownmixCase{"l30_44k_192k", 2, A52_STEREO, false},
                      DownmixCase{"l30_44k_192k", 1, A52_MONO, false}, DownmixCase{"quad_32k_256k", 2, A52_STEREO, false},
                      DownmixCase{"quad_32k_256k", 0, A52_DOLBY, false}, DownmixCase{"l21_48k_192k", 2, A52_STEREO, false},
                      DownmixCase{"stereo_48k_128k_cpl", 1, A52_MONO, false},
                      DownmixCase{"mono_48k_96k", 1, A52_MONO, false},
                      DownmixCase{"l51_44k_192k_cpl", 2, A52_STEREO, true},
                      DownmixCase{"karaoke_48k_384k", 2, A52_STEREO, false},
                      DownmixCase{"l51_48k_448k", 2, A52_STEREO, false, 0}, DownmixCase{"l30_44k_192k", 1, A52_MONO, false, 0}));

}  // namespace
}  // namespace chorus::test
