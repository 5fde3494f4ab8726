// Every processor group's kernels give the portable kernels' samples, bit
// for bit: on every fixture, in native and downmixed layouts, and on frames
// whose blocks switch to the short transform.
#include <gtest/gtest.h>

#include <filesystem>

#include "Ac3TestSupport.h"

namespace chorus::test {
namespace {

std::vector<std::int16_t> DecodeWith(const TransformKernels& kernels, const std::vector<Frame>& frames,
                                     const Ac3Params& params) {
    Ac3Core core(kernels);
    const int channels = kOutputChannels[params.outputMode] + params.lfe;
    std::vector<std::int16_t> all, pcm(static_cast<std::size_t>(kSamplesPerFrame * channels));
    for (const Frame& f : frames) {
        core.DecodeFrame(f.data(), f.size(), pcm.data(), params);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    return all;
}

TEST(Kernels, EveryTableMatchesThePortableOne) {
    const TransformKernels* avx2 = Avx2TransformKernels();
    if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
    const std::string any = FixturePath("l51_48k_448k.ac3");
    if (any.empty()) GTEST_SKIP() << "fixtures missing";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(any).parent_path())) {
        std::vector<Frame> frames = ReadFrames(entry.path().string());
        if (frames.size() > 12) frames.resize(12);
        // Switch every other block of every channel to the short transform.
        std::vector<Frame> switched = frames;
        for (Frame& f : switched) {
            Ac3Core probe;
            std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
            if (probe.DecodeFrame(f.data(), f.size(), scratch.data(), Ac3Params{}) != Ac3Status::Ok) continue;
            for (int b = 1; b < 6; b += 2)
                SetBits(f, probe.positions().blockStart[b], probe.header().nfchans, 0x1F);
            FixCrcs(f);
        }
        for (int mode : {7, 2}) {  // pass-through, and mixed before or after the transform
            Ac3Params p;
            p.outputMode = static_cast<std::int16_t>(mode);
            static constexpr int kLayout[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3},
                                                  {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
            for (int k = 0; k < kOutputChannels[mode]; ++k) p.channelMap[kLayout[mode][k]] = k;
            p.channelMap[5] = kOutputChannels[mode];
            for (const auto* set : {&frames, &switched}) {
                EXPECT_EQ(DecodeWith(PortableTransformKernels(), *set, p), DecodeWith(*avx2, *set, p))
                    << entry.path().filename() << " mode " << mode;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace chorus::test
