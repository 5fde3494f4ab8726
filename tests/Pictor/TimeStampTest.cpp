// The running time of pictures that carry no time stamp of their own:
// whole streams against ffprobe's picture times, and the clock's arithmetic
// over many frames against exact rational sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Pictures.h"
#include "ReferenceDecoder.h"
#include "RunningTime.h"

using namespace pictor_test;

namespace {

// ffprobe's view of a stream, as the fixture maker wrote it: the time base,
// then per picture in display order its time (or N/A) and repeat_pict.
struct ProbedTimes {
    int64_t timeBaseNum = 0, timeBaseDen = 0;
    std::vector<std::pair<bool, int64_t>> times;  // (known, value)
    std::vector<int> repeats;
};

bool ReadProbedTimes(const std::string& path, ProbedTimes& out) {
    std::ifstream in(path);
    std::string word, base;
    if (!(in >> word >> base) || word != "time_base") return false;
    if (std::sscanf(base.c_str(), "%ld/%ld", &out.timeBaseNum, &out.timeBaseDen) != 2 || out.timeBaseDen <= 0)
        return false;
    std::string time;
    int repeat = 0;
    while (in >> time >> repeat) {
        const bool known = !time.empty() && std::isdigit(static_cast<unsigned char>(time[0]));
        out.times.emplace_back(known, known ? std::stoll(time) : 0);
        out.repeats.push_back(repeat);
    }
    return !out.times.empty();
}

struct StreamCase {
    const char* file;
    int repeatedFields;  // pictures with repeat_first_field in the stream
};

class PictureTimes : public ::testing::TestWithParam<StreamCase> {};

// Every picture's time, counted from the first picture's, lies within one
// 90 kHz tick of ffprobe's (exact in its finer time base), from the first
// picture to the last: nothing is lost per frame or per repeated field.
TEST_P(PictureTimes, FollowFfprobeOverTheWholeStream) {
    const StreamCase& c = GetParam();
    const std::string path = FixturePath(c.file);
    const std::vector<uint8_t> stream = ReadFile(path);
    ProbedTimes probed;
    const std::string timesPath = path.substr(0, path.rfind('.')) + ".times.txt";
    if (stream.empty() || !ReadProbedTimes(timesPath, probed))
        GTEST_SKIP() << "fixture missing: " << path << " (run tools/make-fixtures.sh)";

    pictor::MemorySource source(stream.data(), stream.size());
    pictor::StreamDecoder decoder(source);
    std::vector<int64_t> ours;
    int repeated = 0;
    decoder.Run([&](const pictor::DecodedPicture& p) {
        ours.push_back(p.pts);
        repeated += p.repeatFirstField ? 1 : 0;
    });
    ASSERT_EQ(ours.size(), probed.times.size());
    EXPECT_EQ(repeated, c.repeatedFields);
    int ffprobeRepeated = 0;
    for (int r : probed.repeats) ffprobeRepeated += r != 0 ? 1 : 0;
    EXPECT_EQ(ffprobeRepeated, c.repeatedFields) << "ffprobe sees other repeated fields";

    ASSERT_TRUE(probed.times[0].first);
    const int64_t origin = probed.times[0].second;
    int compared = 0;
    double worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (!probed.times[i].first) continue;
        // ffprobe's time in 90 kHz ticks as the fraction num / den.
        const int64_t num = (probed.times[i].second - origin) * probed.timeBaseNum * 90000;
        const int64_t den = probed.timeBaseDen;
        const int64_t elapsed = ours[i] - ours[0];
        const double error = static_cast<double>(elapsed * den - num) / static_cast<double>(den);
        worst = std::max(worst, std::abs(error));
        EXPECT_LT(std::abs(elapsed * den - num), den) << "picture " << i << ": " << elapsed << " ticks, ffprobe "
                                                      << static_cast<double>(num) / static_cast<double>(den);
        ++compared;
    }
    EXPECT_GT(compared, static_cast<int>(ours.size()) - 3);
    std::printf("%-20s %zu pictures, %d repeated fields, largest difference %.2f ticks\n", c.file, ours.size(),
                repeated, worst);
}

INSTANTIATE_TEST_SUITE_P(Streams, PictureTimes,
                         ::testing::Values(StreamCase{"mpeg2_pulldown.m2v", 60}, StreamCase{"mpeg2_film.m2v", 0},
                                           StreamCase{"mpeg2_prog.m2v", 0}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

struct ClockCase {
    int frameRateCode, extensionN, extensionD;
    bool pulldown;       // repeat_first_field on every other frame
    int frames;
    int64_t expectedTicks;  // floor of the exact sum
};

class RunningTimeSums : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RunningTimeSums, CarryTheFractionOfATick) {
    const ClockCase& c = GetParam();
    pictor::SequenceHeader s;
    s.frameRateCode = c.frameRateCode;
    s.frameRateExtensionN = c.extensionN;
    s.frameRateExtensionD = c.extensionD;
    pictor::RunningTime t;
    t.Set(1000);
    for (int i = 0; i < c.frames; ++i) {
        t.SetRate(s);  // as each picture is output: the carried fraction stays
        t.AdvanceFrame(c.pulldown && (i % 2 == 0));
    }
    EXPECT_EQ(t.Ticks() - 1000, c.expectedTicks);
}

// 24000/1001: 3753.75 ticks a frame. 30000/1001 with 2:3 pulldown: 3003 and
// 4504.5 in turn. 60000/1001: 1501.5. 25 with extension n 1, d 0: 1800.
INSTANTIATE_TEST_SUITE_P(Rates, RunningTimeSums,
                         ::testing::Values(ClockCase{1, 0, 0, false, 1000, 3753750},
                                           ClockCase{1, 0, 0, false, 3, 11261},
                                           ClockCase{4, 0, 0, true, 1000, 3753750},
                                           ClockCase{4, 0, 0, true, 3, 12012},
                                           ClockCase{7, 0, 0, false, 1001, 1503001},
                                           ClockCase{3, 1, 0, false, 10, 18000},
                                           ClockCase{3, 0, 0, true, 4, 18000}));

TEST(RunningTime, AStreamStampRestartsTheCarry) {
    pictor::SequenceHeader s;
    s.frameRateCode = 4;
    pictor::RunningTime t;
    t.SetRate(s);
    t.AdvanceFrame(true);  // 4504.5
    EXPECT_EQ(t.Ticks(), 4504);
    t.Set(90000);
    t.AdvanceFrame(true);
    EXPECT_EQ(t.Ticks(), 94504);  // the half tick before the stamp is gone
    t.AdvanceFrame(true);
    EXPECT_EQ(t.Ticks(), 99009);
}

}  // namespace
