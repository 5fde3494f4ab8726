// Frames edited here (both CRCs recomputed) to reach what ffmpeg's encoder
// never writes: switched blocks, dynamic range and compression words. Each
// edit is decoded by ours and by the reference decoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Ac3TestSupport.h"

extern "C" {
#include <a52dec/a52.h>
}

namespace chorus::test {
namespace {

struct Parsed {
    Ac3FrameHeader header;
    Ac3FieldPositions positions;
};

Parsed ParseFrame(const Frame& f) {
    Ac3Core core;
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6);
    EXPECT_EQ(core.DecodeFrame(f.data(), f.size(), pcm.data(), Ac3Params{}), Ac3Status::Ok);
    return {core.header(), core.positions()};
}

class TempFile {
public:
    explicit TempFile(const std::string& stem)
        : m_path((std::filesystem::temp_directory_path() /
                  (stem + "_" + std::to_string(getpid()) + ".ac3")).string()) {}
    ~TempFile() { std::filesystem::remove(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

Ac3Params Native51() {
    Ac3Params p;  // 3/2 + LFE in ffmpeg's order: L R C LFE Ls Rs
    const std::int32_t map[6] = {0, 2, 1, 4, 5, 3};
    std::copy(std::begin(map), std::end(map), p.channelMap);
    p.compressionMode = 0;
    return p;
}

TEST(EditedFrames, SwitchedBlocksMatchReferences) {
    const std::string path = FixturePath("l51_48k_448k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    for (Frame& f : frames) {
        Parsed p = ParseFrame(f);
        const auto& start = p.positions.blockStart;
        for (int ch = 0; ch < 5; ++ch) SetBits(f, start[1] + static_cast<std::size_t>(ch), 1, 1);
        SetBits(f, start[3], 1, 1);      // L only
        SetBits(f, start[4] + 3, 2, 3);  // Ls and Rs
        FixCrcs(f);
    }
    TempFile file("chorus_blksw");
    WriteFrames(file.path(), frames);

    // All channels against liba52. (ffmpeg 5.1's decoders disagree with
    // both on channels other than L in switched blocks; their figures are
    // printed for the record.)
    Decoded ours = DecodeCore(frames, Native51());
    EXPECT_EQ(ours.failures, 0);
    int nativeChannels = 0;
    std::vector<float> native = DecodeLiba52(frames, A52_3F2R | A52_LFE, nativeChannels);
    ASSERT_EQ(nativeChannels, 6);
    const int a52Order[6] = {1, 3, 2, 0, 4, 5};  // ffmpeg's order -> liba52's LFE, L, C, R, Ls, Rs
    for (int c = 0; c < 6; ++c) {
        double snr = ChannelSnr(native, 6, a52Order[c], ours.pcm, 6, c);
        std::printf("block switching, liba52 channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0) << "channel " << c;
    }
    for (const char* decoder : {"ac3", "ac3_fixed"}) {
        std::vector<float> ref = DecodeFfmpeg(file.path(), decoder, 6);
        for (int c = 0; c < 6 && !ref.empty(); ++c)
            std::printf("block switching, ffmpeg %s channel %d: %.1f dB\n", decoder, c,
                        ChannelSnr(ref, 6, c, ours.pcm, 6, c));
    }

    // Downmixed to stereo: the switched blocks are transformed per channel
    // and mixed afterwards; liba52 mixes before its transform.
    Ac3Params stereo;
    stereo.outputMode = 2;
    stereo.lfe = 0;
    stereo.channelMap[0] = 0;
    stereo.channelMap[2] = 1;
    Decoded mixed = DecodeCore(frames, stereo);
    int refChannels = 0;
    // Line mode scales the overloaded 3/2 to Lo/Ro mix, as liba52 adjusts its level.
    std::vector<float> a52 = DecodeLiba52(frames, A52_STEREO | A52_ADJUST_LEVEL, refChannels);
    ASSERT_EQ(refChannels, 2);
    for (int c = 0; c < 2; ++c) {
        double snr = ChannelSnr(a52, 2, c, mixed.pcm, 2, c);
        std::printf("block switching, liba52 stereo channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0) << "channel " << c;
    }
}

// Inserts an 8-bit field after the flag bit at `flagPos` and sets the flag.
bool InsertField(Frame& f, std::size_t flagPos, std::uint32_t value, std::size_t usedBits) {
    if (GetBits(f, flagPos, 1) != 0) return false;
    if (!InsertBits(f, flagPos + 1, 8, value, usedBits)) return false;
    SetBits(f, flagPos, 1, 1);
    FixCrcs(f);
    return true;
}

TEST(EditedFrames, DynamicRangeWordsMatchFfmpeg) {
    const std::string path = FixturePath("stereo_48k_192k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    // Cuts and boosts: 2^X x (1 + Y/32) with X the top 3 bits, signed.
    // Frames without 8 spare bits stay as they are.
    const std::uint32_t words[4] = {0xE0, 0x20, 0xC8, 0x1F};
    std::size_t edited = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Parsed p = ParseFrame(frames[i]);
        const std::size_t dynrnge = p.positions.blockStart[0] + 2 * static_cast<std::size_t>(p.header.nfchans);
        if (InsertField(frames[i], dynrnge, words[i % 4], p.positions.audioEnd)) ++edited;
    }
    ASSERT_GT(edited * 2, frames.size());
    TempFile file("chorus_dynrng");
    WriteFrames(file.path(), frames);

    Ac3Params params;
    params.outputMode = 2;
    params.lfe = 0;
    params.channelMap[0] = 0;
    params.channelMap[2] = 1;
    params.compressionMode = 0;  // custom, full cut and boost, no dialogue level
    Decoded ours = DecodeCore(frames, params);
    EXPECT_EQ(ours.failures, 0);
    std::vector<float> ref = DecodeFfmpeg(file.path(), "ac3", 2);
    ASSERT_FALSE(ref.empty());
    for (int c = 0; c < 2; ++c) {
        double snr = ChannelSnr(ref, 2, c, ours.pcm, 2, c);
        std::printf("dynrng, ffmpeg channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0);
    }

    // With both scale factors at 0 the words have no effect.
    params.scale1 = params.scale2 = 0.0;
    Decoded flat = DecodeCore(frames, params);
    int refChannels = 0;
    std::vector<float> a52 = DecodeLiba52(frames, A52_STEREO, refChannels, false);
    for (int c = 0; c < 2; ++c) EXPECT_GT(ChannelSnr(a52, 2, c, flat.pcm, 2, c), 60.0);
}

// Line mode applies a cut in full even when the downmix overloads (here
// 3/2 to Lo/Ro), and scales the mix down as liba52 adjusts its level;
// custom mode adds the 11 dB offset for the overload and leaves the mix.
TEST(EditedFrames, LineModeCutsInFullWhenTheMixOverloads) {
    const std::string path = FixturePath("l51_48k_448k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> kept;
    for (Frame& f : WithoutDither(ReadFrames(path))) {
        Parsed p = ParseFrame(f);
        const std::size_t dynrnge = p.positions.blockStart[0] + 2 * static_cast<std::size_t>(p.header.nfchans);
        if (InsertField(f, dynrnge, 0xE0, p.positions.audioEnd)) kept.push_back(f);  // 0.5, a 6 dB cut
    }
    ASSERT_GE(kept.size(), 10u);
    for (int mode : {2, 0}) {
        int refChannels = 0;
        const std::vector<float> ref =
            DecodeLiba52(kept, A52_STEREO | (mode == 2 ? A52_ADJUST_LEVEL : 0), refChannels, true);
        ASSERT_EQ(refChannels, 2);
        Ac3Params params;
        params.outputMode = 2;
        params.lfe = 0;
        params.channelMap[2] = 1;
        params.compressionMode = static_cast<std::int16_t>(mode);
        Decoded ours = DecodeCore(kept, params);
        EXPECT_EQ(ours.failures, 0);
        // Custom mode: word -4096 - 7509 = 2^-3 x (1 + 683/4096) in place of 0.5.
        const double gain = mode == 2 ? 1.0 : 0.125 * (1.0 + 683.0 / 4096.0) / 0.5;
        for (int c = 0; c < 2; ++c) {
            double snr = ChannelSnr(ref, 2, c, ours.pcm, 2, c, gain);
            std::printf("overloaded cut, compression mode %d, channel %d: %.1f dB\n", mode, c, snr);
            EXPECT_GT(snr, 60.0);
        }
    }
}

TEST(EditedFrames, RfModeUsesCompressionWordWith11dBOffset) {
    const std::string path = FixturePath("stereo_48k_192k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    const std::uint32_t compr = 0xE8;  // 2^-2 x (1 + 8/16) = 0.375
    // Frames without 8 spare bits are dropped.
    std::vector<Frame> kept;
    for (Frame& f : frames) {
        Parsed p = ParseFrame(f);
        if (InsertField(f, p.positions.compre, compr, p.positions.audioEnd)) kept.push_back(f);
    }
    ASSERT_GT(kept.size() * 2, frames.size());
    frames = kept;
    TempFile file("chorus_compr");
    WriteFrames(file.path(), frames);

    Ac3Params params;
    params.outputMode = 2;
    params.lfe = 0;
    params.channelMap[0] = 0;
    params.channelMap[2] = 1;
    params.compressionMode = 3;
    Decoded ours = DecodeCore(frames, params);
    EXPECT_EQ(ours.failures, 0);
    // ffmpeg's heavy compression applies the word alone; RF mode adds the
    // 11 dB offset (7509 in the 2^e x (1 + f/4096) form) on top of it.
    std::string heavy = "ac3 -heavy_compr 1";
    std::vector<float> ref = DecodeFfmpeg(file.path(), heavy, 2);
    ASSERT_FALSE(ref.empty());
    const std::int32_t w = -24 * 256 + 7509;
    const double offset = std::ldexp(1.0 + (w & 4095) / 4096.0, w >> 12) / 0.375;
    for (int c = 0; c < 2; ++c) {
        double snr = ChannelSnr(ref, 2, c, ours.pcm, 2, c, offset);
        std::printf("compr RF, ffmpeg channel %d: %.1f dB\n", c, snr);
        EXPECT_GT(snr, 60.0);
    }
}

TEST(EditedFrames, OutputModeChangeClearsOverlap) {
    const std::string path = FixturePath("l51_48k_448k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    ASSERT_GE(frames.size(), 4u);
    Ac3Params surround;
    Ac3Params stereo;
    stereo.outputMode = 2;
    stereo.lfe = 0;
    stereo.channelMap[2] = 1;
    std::vector<std::int16_t> a(kSamplesPerFrame * 6), b(kSamplesPerFrame * 2);
    Ac3Core switched;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(switched.DecodeFrame(frames[static_cast<std::size_t>(i)].data(), frames[0].size(), a.data(), surround),
                  Ac3Status::Ok);
    ASSERT_EQ(switched.DecodeFrame(frames[3].data(), frames[3].size(), b.data(), stereo), Ac3Status::Ok);
    Ac3Core fresh;
    std::vector<std::int16_t> c(kSamplesPerFrame * 2);
    ASSERT_EQ(fresh.DecodeFrame(frames[3].data(), frames[3].size(), c.data(), stereo), Ac3Status::Ok);
    EXPECT_EQ(b, c);
    // Without a change the tail carries over: the next frame differs from a
    // fresh start.
    ASSERT_EQ(switched.DecodeFrame(frames[3].data(), frames[3].size(), b.data(), stereo), Ac3Status::Ok);
    EXPECT_NE(b, c);
}

TEST(EditedFrames, DialogueLevelAppliesInLineModeOnly) {
    const std::string path = FixturePath("l51_44k_192k_cpl.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = WithoutDither(ReadFrames(path));
    ASSERT_EQ(ParseFrame(frames[0]).header.dialnorm[0], 20);
    std::vector<float> ref;
    {
        TempFile file("chorus_dialnorm");
        WriteFrames(file.path(), frames);
        ref = DecodeFfmpeg(file.path(), "ac3", 6);
    }
    ASSERT_FALSE(ref.empty());
    for (int mode : {0, 1, 2}) {
        Ac3Params p = Native51();
        p.compressionMode = static_cast<std::int16_t>(mode);
        Decoded ours = DecodeCore(frames, p);
        const double gain = mode == 0 ? 1.0 : std::pow(10.0, -11.0 / 20.0);
        for (int c = 0; c < 6; ++c) EXPECT_GT(ChannelSnr(ref, 6, c, ours.pcm, 6, c, gain), 60.0) << mode << " " << c;
    }
}

}  // namespace
}  // namespace chorus::test
