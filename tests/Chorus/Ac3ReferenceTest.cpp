// Decodes ffmpeg-made streams of every layout and compares each channel
// with ffmpeg's decoders (all channels, no downmix) and the downmixed modes
// with liba52.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "Ac3TestSupport.h"

extern "C" {
#include <a52dec/a52.h>
}

namespace chorus::test {
namespace {

constexpr int L = 0, C = 1, R = 2, Ls = 3, Rs = 4, Lfe = 5;

struct StreamInfo {
    int acmod = 0, lfeon = 0, channels = 0;
    int map[6] = {0, 1, 2, 3, 4, 5};
};

bool HasLogical(int acmod, int logical) {
    switch (logical) {
    case L:
    case R: return acmod != 1;
    case C: return acmod == 1 || (acmod & 1);
    case Ls: return acmod >= 4;
    case Rs: return acmod >= 6;
    default: return false;
    }
}

// Our header, and the positions of our logical channels in ffmpeg's order
// (L, R, C, LFE, Ls or S, Rs).
StreamInfo Probe(const std::vector<Frame>& frames) {
    StreamInfo s;
    Ac3Core core;
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6);
    Ac3Params p;
    core.DecodeFrame(frames[0].data(), frames[0].size(), pcm.data(), p);
    s.acmod = core.header().acmod;
    s.lfeon = core.header().lfeon;
    int pos = 0;
    for (int logical : {L, R, C, Lfe, Ls, Rs}) {
        bool present = logical == Lfe ? s.lfeon != 0 : HasLogical(s.acmod, logical);
        if (present) s.map[logical] = pos++;
    }
    s.channels = pos;
    return s;
}

Ac3Params NativeParams(const StreamInfo& s) {
    Ac3Params p;
    p.outputMode = static_cast<std::int16_t>(s.acmod);
    p.lfe = static_cast<std::int16_t>(s.lfeon);
    for (int i = 0; i < 6; ++i) p.channelMap[i] = s.map[i];
    p.compressionMode = 0;  // the reference decoders apply no dialogue level
    return p;
}

class FfmpegComparison : public ::testing::TestWithParam<const char*> {};
class FfmpegWithDither : public ::testing::TestWithParam<const char*> {};

// Dither makes unallocated bins random in every decoder, so the figures are
// lower here; the dither-free comparison below covers every stream.
TEST_P(FfmpegWithDither, EveryChannelAbove40dB) {
    const std::string path = FixturePath(std::string(GetParam()) + ".ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    std::vector<Frame> frames = ReadFrames(path);
    ASSERT_FALSE(frames.empty());
    StreamInfo s = Probe(frames);
    Decoded ours = DecodeCore(frames, NativeParams(s));
    EXPECT_EQ(ours.failures, 0);
    ASSERT_EQ(ours.channels, s.channels);
    std::vector<float> ref = DecodeFfmpeg(path, "ac3", s.channels);
    ASSERT_FALSE(ref.empty());
    for (int c = 0; c < s.channels; ++c) {
        double snr = ChannelSnr(ref, s.channels, c, ours.pcm, ours.channels, c);
        std::printf("%s with dither, channel %d: %.1f dB\n", GetParam(), c, snr);
        EXPECT_GT(snr, 40.0) << " channel " << c;
    }
}

// With dither switched off in every block both decoders are deterministic.
TEST_P(FfmpegComparison, WithoutDitherEveryChannelAbove60dB) {
    const std::string path = FixturePath(std::string(GetParam()) + ".ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing: run tools/make-fixtures.sh";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    ASSERT_FALSE(frames.empty());
    const std::string edited = (std::filesystem::temp_directory_path() /
                                ("chorus_nodither_" + std::to_string(getpid()) + ".ac3")).string();
    WriteFrames(edited, frames);
    StreamInfo s = Probe(frames);
    Decoded ours = DecodeCore(frames, NativeParams(s));
    EXPECT_EQ(ours.failures, 0);
    // Both of ffmpeg's decoders, started together to overlap their start-up.
    auto fixed = std::async(std::launch::async, [&] { return DecodeFfmpeg(edited, "ac3_fixed", s.channels); });
    std::vector<float> refs[2] = {DecodeFfmpeg(edited, "ac3", s.channels), fixed.get()};
    const char* names[2] = {"ac3", "ac3_fixed"};
    for (int d = 0; d < 2; ++d) {
        const char* decoder = names[d];
        const std::vector<float>& ref = refs[d];
        ASSERT_FALSE(ref.empty()) << decoder;
        for (int c = 0; c < s.channels; ++c) {
            double snr = ChannelSnr(ref, s.channels, c, ours.pcm, ours.channels, c);
            std::printf("%s without dither, %s channel %d: %.1f dB\n", GetParam(), decoder, c, snr);
            EXPECT_GT(snr, 60.0) << decoder << " channel " << c;
        }
    }
    std::filesystem::remove(edited);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegComparison,
                         ::testing::Values("mono_48k_96k", "stereo_48k_192k", "stereo_44k_96k_cpl",
                                           "stereo_32k_64k_norematrix", "stereo_48k_128k_cpl", "l21_48k_192k",
                                           "l30_44k_192k", "l31_48k_256k", "quad_32k_256k", "l40_48k_224k",
                                           "l50_48k_384k", "l51_48k_448k", "l51_44k_192k_cpl", "l51_32k_640k"));
INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegWithDither,
                         ::testing::Values("mono_48k_96k", "stereo_44k_96k_cpl", "l40_48k_224k", "l51_48k_448k"));

}  // namespace
}  // namespace chorus::test
