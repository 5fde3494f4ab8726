// Skipped macroblocks of a frame picture predicted a run at a time give the
// same picture and the same decoder state as set up and predicted one by
// one, also when the inherited vector reaches outside the reference part
// way through the run (the rest then goes one by one with zero vectors).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Macroblock.h"

using namespace pictor;

namespace {

constexpr int kColumns = 5, kRows = 3;
constexpr int kWidth = kColumns * 16, kHeight = kRows * 16;

struct Planes {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kWidth * kHeight);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kWidth * kHeight / 2);
    FramePlanes View() { return {luma.data(), chroma.data()}; }
};

struct Case {
    const char* name;
    int mbType;        // the previous macroblock's directions
    int vector[2][2];  // its forward and backward vectors, half samples
    int first, count;  // the run
};

TEST(SkippedMacroblocks, ARunGivesWhatOneByOneGives) {
    const Case cases[] = {
        {"forward full-sample", kMbForward, {{4, -2}, {0, 0}}, 1, 3},
        {"forward half-sample", kMbForward, {{3, 5}, {0, 0}}, 0, 12},
        {"backward", kMbBackward, {{0, 0}, {-7, 1}}, 6, 8},
        {"both directions across rows", kMbForward | kMbBackward, {{-3, -3}, {9, 2}}, 3, 10},
        {"zero vector", 0, {{0, 0}, {0, 0}}, 2, 9},
        {"outside on the right part way", kMbForward, {{20, 0}, {0, 0}}, 1, 4},
        {"outside below", kMbForward | kMbBackward, {{0, 6}, {1, 1}}, 9, 6},
        {"outside at once", kMbBackward, {{0, 0}, {-40, 0}}, 0, 5},
    };
    std::mt19937 rng(7);
    Planes forward, backward;
    for (auto* p : {&forward.luma, &forward.chroma, &backward.luma, &backward.chroma})
        for (uint8_t& b : *p) b = static_cast<uint8_t>(rng());
    for (unsigned group = 0; group < orvex::pictor::kProcessorGroupCount; ++group) {
        for (const Case& k : cases) {
            Planes current[2];
            PictureContext c[2];
            for (int run = 0; run < 2; ++run) {
                PictureContext& x = c[run];
                x.kernels = &orvex::pictor::KernelsForGroup(group);
                x.width = kWidth;
                x.height = kHeight;
                x.mbColumns = kColumns;
                x.columnReciprocal = ColumnReciprocal(kColumns);
                x.mbRows = kRows;
                x.mbCount = kColumns * kRows;
                x.codingType = kPictureB;
                x.current = current[run].View();
                x.forward = forward.View();
                x.backward = backward.View();
                x.mbType = k.mbType | kMbPattern;
                x.motionType = kMotionField;  // the skipped ones use frame motion
                for (int s = 0; s < 2; ++s)
                    for (int t = 0; t < 2; ++t) x.pmv[0][s][t] = x.pmv[1][s][t] = k.vector[s][t];
            }
            ReconstructSkippedFrameRun(c[0], k.first, k.count);
            for (int address = k.first; address < k.first + k.count; ++address) {
                SetUpSkippedFrameMacroblock(c[1]);
                ReconstructFrameMacroblock(c[1], address);
            }
            SCOPED_TRACE(std::string(k.name) + ", group " + std::to_string(group));
            EXPECT_EQ(current[0].luma, current[1].luma);
            EXPECT_EQ(current[0].chroma, current[1].chroma);
            EXPECT_EQ(0, std::memcmp(c[0].pmv, c[1].pmv, sizeof c[0].pmv));
            EXPECT_EQ(0, std::memcmp(c[0].mv, c[1].mv, sizeof c[0].mv));
            EXPECT_EQ(c[0].mbType, c[1].mbType);
            EXPECT_EQ(c[0].motionType, c[1].motionType);
            EXPECT_EQ(c[0].vectorsRejected, c[1].vectorsRejected);
            // Something was predicted: the run is not left black.
            EXPECT_NE(current[0].luma, std::vector<uint8_t>(kWidth * kHeight));
        }
    }
}

}  // namespace
