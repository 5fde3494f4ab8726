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

// The same streams decoded with every processor group give the same bytes.
TEST(FieldPictures, EveryProcessorGroupGivesTheSameBytes) {
    for (const FieldCase fc : {FieldCase{1, false}, FieldCase{3, true}}) {
        WriterCounts counts;
        const std::vector<uint8_t> stream = WriteFieldPictureStream(128, 96, fc.seed, fc.saturate, &counts);
        const std::vector<Yuv> portable = DecodeWithPictor(stream, 0);
        ASSERT_EQ(portable.size(), 5u);
        for (int group = 1; group < 4; ++group) {
            const std::vector<Yuv> simd = DecodeWithPictor(stream, group);
            ASSERT_EQ(simd.size(), portable.size());
            for (size_t i = 0; i < simd.size(); ++i)
                EXPECT_TRUE(simd[i].data == portable[i].data) << "seed " << fc.seed << " group " << group << " picture " << i;
        }
    }
}

// A B field whose second field is missing (the next field has the same
// parity): its frame is output in its display slot with the one field
// decoded, and every other picture is as in the whole stream.
TEST(FieldPictures, ALoneBFieldIsOutputInItsSlot) {
    WriterCounts counts;
    const std::vector<uint8_t> whole = WriteFieldPictureStream(128, 96, 1, false, &counts);
    // Picture start codes, each with its coding type and structure.
    struct Picture {
        size_t at;
        int type, structure;
    };
    std::vector<Picture> pictures;
    for (size_t i = 0; i + 4 < whole.size(); ++i) {
        if (whole[i] || whole[i + 1] || whole[i + 2] != 1) continue;
        if (whole[i + 3] == 0x00) pictures.push_back({i, (whole[i + 5] >> 3) & 7, 0});
        if (whole[i + 3] == 0xB5 && (whole[i + 4] >> 4) == 8 && !pictures.empty())
            pictures.back().structure = whole[i + 6] & 3;
    }
    size_t cut = 0;
    for (size_t p = 0; p + 2 < pictures.size() && !cut; ++p)
        if (pictures[p].type == 3 && pictures[p + 1].type == 3 && pictures[p].structure != pictures[p + 1].structure)
            cut = p + 1;
    ASSERT_NE(cut, 0u) << "the stream holds a B frame of two fields";
    const int parity = pictures[cut - 1].structure == 2 ? 1 : 0;  // of the field kept
    std::vector<uint8_t> cutStream(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(pictures[cut].at));
    cutStream.insert(cutStream.end(), whole.begin() + static_cast<std::ptrdiff_t>(pictures[cut + 1].at), whole.end());

    const std::vector<Yuv> ours = DecodeWithPictor(whole), lone = DecodeWithPictor(cutStream);
    ASSERT_EQ(lone.size(), ours.size());
    int changed = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (lone[i].data == ours[i].data) continue;
        ++changed;
        // The field that was decoded is whole.
        for (int y = parity; y < ours[i].height; y += 2)
            for (int x = 0; x < ours[i].width; ++x) {
                const size_t at = static_cast<size_t>(y) * ours[i].width + x;
                ASSERT_EQ(lone[i].data[at], ours[i].data[at]) << "picture " << i << " line " << y;
            }
    }
    EXPECT_EQ(changed, 1);
}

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
