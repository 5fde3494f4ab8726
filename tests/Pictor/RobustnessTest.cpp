// Prediction source checks and recovery from damaged slices.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "Motion.h"
#include "Pictures.h"
#include "ReferenceDecoder.h"
#include "StreamWriter.h"

using namespace pictor;
using namespace pictor_test;

namespace {

TEST(Prediction, SourceBlocksOutsideTheirPlaneAreRefused) {
    // A 64 x 32 plane; a 16-byte wide, 8-row block.
    std::vector<uint8_t> plane(64 * 32);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 7);
    PlaneRef ref{plane.data(), 64, 32, 64};
    uint8_t dst[64 * 8];  // lines as far apart as the reference's
    struct Case {
        int x, y, hx, hy;
        bool chroma, inside;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, true},    {48, 24, 0, 0, false, true},  {48, 24, 1, 0, false, false},
        {48, 24, 0, 1, false, false}, {47, 23, 1, 1, false, true},  {-1, 0, 0, 0, false, false},
        {0, -1, 0, 0, false, false},  {49, 0, 0, 0, false, false},  {0, 25, 0, 0, false, false},
        {24, 0, 0, 0, true, true},    {24, 0, 1, 0, true, false},   {23, 0, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        std::memset(dst, 0xAA, sizeof dst);
        bool ok = Predict(pictor::ProcessKernels(), dst, ref, c.x, c.y, c.hx, c.hy, 8, c.chroma, false);
        EXPECT_EQ(ok, c.inside) << c.x << "," << c.y << " half " << c.hx << c.hy << " chroma " << c.chroma;
        if (!ok) {
            for (uint8_t b : dst) ASSERT_EQ(b, 0xAA);  // untouched
        }
    }
    // A full-sample prediction copies the source; averaging rounds up.
    ASSERT_TRUE(Predict(pictor::ProcessKernels(), dst, ref, 3, 2, 0, 0, 8, false, false));
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 16; ++i) ASSERT_EQ(dst[r * 64 + i], plane[(2 + r) * 64 + 3 + i]);
    std::memset(dst, 10, sizeof dst);
    std::vector<uint8_t> flat(64 * 32, 13);
    PlaneRef flatRef{flat.data(), 64, 32, 64};
    ASSERT_TRUE(Predict(pictor::ProcessKernels(), dst, flatRef, 0, 0, 0, 0, 8, false, true));
    EXPECT_EQ(dst[0], 12);
    // Four-sample half positions: (a + b + c + d + 2) >> 2.
    std::vector<uint8_t> corner(64 * 32, 0);
    corner[0] = 1;
    PlaneRef cornerRef{corner.data(), 64, 32, 64};
    ASSERT_TRUE(Predict(pictor::ProcessKernels(), dst, cornerRef, 0, 0, 1, 1, 8, false, false));
    EXPECT_EQ(dst[0], 0);
    corner[64] = 1;
    corner[65] = 3;
    corner[0] = 0;
    ASSERT_TRUE(Predict(pictor::ProcessKernels(), dst, cornerRef, 0, 0, 1, 1, 8, false, false));
    EXPECT_EQ(dst[0], 1);
}

// Damage the payload of one slice of an intra-only stream: that picture is
// still output, the decoder resynchronises at the next slice, and every
// other picture decodes exactly as from the undamaged stream.
TEST(Recovery, DamagedSliceLeavesTheOtherPicturesIntact) {
    const std::string path = FixturePath("mpeg2_intra_alt.m2v");
    std::vector<uint8_t> stream = ReadFile(path);
    if (stream.empty()) GTEST_SKIP() << "fixture missing: " << path;
    std::vector<Yuv> reference = DecodeWithPictor(stream);
    ASSERT_GE(reference.size(), 3u);
    // The third picture's fifth slice: overwrite bytes after its start code.
    int pictures = 0, slices = 0;
    size_t damaged = 0;
    for (size_t i = 0; i + 4 < stream.size() && !damaged; ++i) {
        if (stream[i] || stream[i + 1] || stream[i + 2] != 1) continue;
        if (stream[i + 3] == 0x00) {
            ++pictures;
            slices = 0;
        } else if (stream[i + 3] >= 0x01 && stream[i + 3] <= 0xAF && pictures == 3 && ++slices == 5) {
            damaged = i + 12;
        }
    }
    ASSERT_NE(damaged, 0u);
    for (size_t k = 0; k < 40; ++k) stream[damaged + k] = static_cast<uint8_t>(0x5A ^ (k * 37));
    std::vector<Yuv> ours = DecodeWithPictor(stream);
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (i == 2) continue;
        EXPECT_EQ(Psnr(ours[i], reference[i]), 99.0) << i;
    }
    // The damaged picture keeps every slice but the damaged one.
    const double damagedPsnr = Psnr(ours[2], reference[2]);
    EXPECT_GT(damagedPsnr, 15.0);
    EXPECT_LT(damagedPsnr, 99.0);
}

}  // namespace
