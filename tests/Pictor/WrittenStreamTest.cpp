// Streams of syntax no Debian encoder writes (field pictures with 16x8 and
// dual-prime prediction, skipped macroblocks, escapes, saturating levels,
// MPEG-1 D pictures), made by the test's own writer and decoded by us and
// by the reference decoders.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "ReferenceDecoder.h"
#include "StreamWriter.h"

using namespace pictor_test;

namespace {

std::string TempStream(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("pictor_") + std::to_string(::getpid()) + name)).string();
}

void CompareWithReference(const std::string& path, const std::vector<Yuv>& ours, const char* tool, double minPsnr) {
    ASSERT_FALSE(ours.empty());
    std::vector<Yuv> ref = std::string(tool) == "ffmpeg" ? DecodeWithFfmpeg(path, ours[0].width, ours[0].height)
                                                        : DecodeWithMpeg2dec(path, ours[0].width, ours[0].height);
    ASSERT_EQ(ref.size(), ours.size()) << tool;
    double worst = 99;
    for (size_t i = 0; i < ours.size(); ++i) {
        double p = Psnr(ours[i], ref[i]);
        worst = std::min(worst, p);
        EXPECT_GE(p, minPsnr) << tool << " picture " << i;
    }
    std::printf("%s vs %s: %zu pictures, lowest PSNR %.2f dB\n", path.c_str(), tool, ours.size(), worst);
}

struct FieldCase {
    uint32_t seed;
    bool saturate;  // then only libmpeg2 is an oracle: ffmpeg does not saturate
};

class FieldPictures : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldPictures, MatchReferenceDecoders) {
    const FieldCase& fc = GetParam();
    if (!HaveTool(fc.saturate ? "mpeg2dec" : "ffmpeg")) GTEST_SKIP() << "reference decoder not installed";
    WriterCounts counts;
    std::vector<uint8_t> stream = WriteFieldPictureStream(128, 96, fc.seed, fc.saturate, &counts);
    // The stream exercises what it was written for.
    EXPECT_GT(counts.fieldMacroblocks, 0);
    EXPECT_GT(counts.macroblocks16x8, 0);
    EXPECT_GT(counts.dualPrime, 0);
    EXPECT_GT(counts.skipped, 0);
    EXPECT_GT(counts.escapes, 0);
    EXPECT_EQ(counts.saturated > 0, fc.saturate);
    EXPECT_GT(counts.oppositeParityInSecondField, 0);
    const std::string path = TempStream("_fields.m2v");
    ASSERT_TRUE(WriteFile(path, stream));
    std::vector<Yuv> ours = DecodeWithPictor(stream);
    EXPECT_EQ(ours.size(), 5u);
    if (!fc.saturate) CompareWithReference(path, ours, "ffmpeg", 50);
    if (HaveTool("mpeg2dec")) CompareWithReference(path, ours, "mpeg2dec", 50);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FieldPictures,
                         ::testing::Values(FieldCase{1, false}, FieldCase{2, false}, FieldCase{3, true},
                                           FieldCase{4, true}));

TEST(DPictures, MatchMpeg2dec) {
    if (!HaveTool("mpeg2dec")) GTEST_SKIP() << "mpeg2dec not installed";
    std::vector<uint8_t> stream = WriteDPictureStream(96, 64, 3, 7);
    const std::string path = TempStream("_d.m1v");
    ASSERT_TRUE(WriteFile(path, stream));
    std::vector<Yuv> ours = DecodeWithPictor(stream);
    EXPECT_EQ(ours.size(), 3u);
    CompareWithReference(path, ours, "mpeg2dec", 50);
    std::filesystem::remove(path);
}

}  // namespace
