// Decodes streams made by ffmpeg and mpeg2enc and compares every picture
// with ffmpeg's and libmpeg2's decoding of the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "ReferenceDecoder.h"

using namespace pictor_test;

namespace {

struct Case {
    const char* file;
    double minPsnr;    // every picture, against each reference
    int maxIntraDiff;  // for streams of intra pictures only (-1: not checked)
};

class Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(Conformance, MatchesReferenceDecoders) {
    const Case& c = GetParam();
    const std::string path = FixturePath(c.file);
    std::vector<uint8_t> stream = ReadFile(path);
    if (stream.empty()) GTEST_SKIP() << "fixture missing: " << path << " (run tools/make-fixtures.sh)";
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";

    std::vector<Yuv> ours = DecodeWithPictor(stream);
    ASSERT_FALSE(ours.empty());
    const int w = ours[0].width, h = ours[0].height;
    struct Reference {
        const char* name;
        std::vector<Yuv> frames;
    };
    std::vector<Reference> refs;
    refs.push_back({"ffmpeg", DecodeWithFfmpeg(path, w, h)});
    if (HaveTool("mpeg2dec")) refs.push_back({"mpeg2dec", DecodeWithMpeg2dec(path, w, h)});
    for (const Reference& r : refs) {
        // mpeg2dec holds back the last reference picture of a stream without
        // a sequence end code; every picture it does show must match.
        if (r.name == std::string("ffmpeg")) {
            ASSERT_EQ(ours.size(), r.frames.size()) << r.name;
        } else {
            ASSERT_LE(r.frames.size(), ours.size()) << r.name;
            ASSERT_GE(r.frames.size() + 2, ours.size()) << r.name;
        }
        double worst = 99;
        int worstDiff = 0;
        for (size_t i = 0; i < r.frames.size(); ++i) {
            double p = Psnr(ours[i], r.frames[i]);
            worst = std::min(worst, p);
            worstDiff = std::max(worstDiff, MaxAbsDiff(ours[i], r.frames[i]));
            EXPECT_GE(p, c.minPsnr) << r.name << " picture " << i;
        }
        if (c.maxIntraDiff >= 0) {
            EXPECT_LE(worstDiff, c.maxIntraDiff) << r.name;
        }
        std::printf("%-28s vs %-8s: %zu pictures, lowest PSNR %.2f dB, largest difference %d\n", c.file, r.name,
                    ours.size(), worst, worstDiff);
    }
}

// Every processor group decodes the fixture to the same bytes: the portable
// kernels (ORVEX_CPU_LEVEL=0) and the SIMD ones are interchangeable.
TEST_P(Conformance, EveryProcessorGroupGivesTheSameBytes) {
    const std::vector<uint8_t> stream = ReadFile(FixturePath(GetParam().file));
    if (stream.empty()) GTEST_SKIP() << "fixture missing (run tools/make-fixtures.sh)";
    const std::vector<Yuv> portable = DecodeWithPictor(stream, 0);
    ASSERT_FALSE(portable.empty());
    for (int group = 1; group < 4; ++group) {
        const std::vector<Yuv> simd = DecodeWithPictor(stream, group);
        ASSERT_EQ(simd.size(), portable.size()) << "group " << group;
        for (size_t i = 0; i < simd.size(); ++i)
            ASSERT_TRUE(simd[i].data == portable[i].data) << "group " << group << " picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance,
                         ::testing::Values(Case{"mpeg1_cif.m1v", 50, -1}, Case{"mpeg1_motion.m1v", 50, -1},
                                           Case{"mpeg2_prog.m2v", 50, -1}, Case{"mpeg2_ilace.m2v", 50, -1},
                                           Case{"mpeg2_intra_alt.m2v", 50, 2}, Case{"mpeg2_matrix.m2v", 50, -1},
                                           Case{"mpeg2enc_dualprime.m2v", 50, -1}, Case{"bench_d1.m2v", 50, -1},
                                           Case{"bench_cif.m1v", 50, -1}, Case{"mpeg2_pulldown.m2v", 50, -1}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
