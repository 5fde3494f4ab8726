// What a person does with a playing file, through the real chain: a time
// search to a quarter, a half and three quarters, a scan forward and back
// and the return to normal play, a pause and its resume. Each shown picture
// is found among ffmpeg's decode of the file (its display time there is
// where the play stands); audio files are followed by their position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "ChainHarness.h"
#include "Oracle.h"
#include "Reference.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filereel_test::FileChain;
using filereel_test::ShownPicture;

constexpr double kFramesPerSecond = 25.0;  // every video of the fixtures
constexpr double kSameAbove = 30.0;        // dB of luma PSNR: the same picture

fs::path bad_fixture(const char* name) { return filereel_test::media_folder().parent_path() / "badfiles" / name; }

// ffmpeg's pictures of a file, decoded once a file.
const std::vector<std::vector<std::uint8_t>>& reference(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    static std::map<std::string, std::vector<std::vector<std::uint8_t>>> made;
    auto& pictures = made[path.string()];
    if (pictures.empty()) pictures = e2e::reference_luma(path.string(), width, height);
    return pictures;
}

// The reference picture a shown one is, -1 when none is like it.
int which(const ShownPicture& p, const std::vector<std::vector<std::uint8_t>>& ref) {
    int best = -1;
    double best_psnr = kSameAbove;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        const double q = e2e::psnr(p.luma, ref[i]);
        if (q > best_psnr) best_psnr = q, best = static_cast<int>(i);
    }
    return best;
}

std::vector<int> indexes(const std::vector<ShownPicture>& shown, const fs::path& path) {
    std::vector<int> out;
    if (shown.empty()) return out;
    const auto& ref = reference(path, shown.front().width, shown.front().height);
    for (const ShownPicture& p : shown) out.push_back(which(p, ref));
    return out;
}

// Pictures in normal play: each one the next of the file (or the same, or
// one on after a dropped picture), never the scan's jumps.
bool plays_in_order(const std::vector<int>& idx) {
    int steps = 0, jumps = 0;
    for (std::size_t i = 1; i < idx.size(); ++i) {
        if (idx[i] < 0 || idx[i - 1] < 0) continue;
        const int d = idx[i] - idx[i - 1];
        ++steps;
        if (d < 0 || d > 2) ++jumps;
    }
    return steps > 0 && jumps * 4 <= steps;
}

std::string list(const std::vector<int>& idx) {
    std::string s;
    for (int i : idx) s += std::to_string(i) + " ";
    return s;
}

struct VideoKind {
    const char* file;
    bool scans;  // program streams: the player scans them
};

class FileSeek : public ::testing::TestWithParam<VideoKind> {
protected:
    void SetUp() override {
        m_path = bad_fixture(GetParam().file);
        if (!fs::exists(m_path)) GTEST_SKIP() << "fixtures missing: " << m_path;
        std::string why;
        if (!m_chain.ready(&why)) GTEST_SKIP() << why;
        const std::uint32_t open = m_chain.player().Open(m_path.string().c_str());
        ASSERT_EQ(open, 0u) << std::hex << open;
        ASSERT_EQ(m_chain.player().Play(), 0u);
        ASSERT_TRUE(m_chain.pictures_reach(5, 30s)) << "no pictures from the start";
    }
    // The pictures from `from` on, once `count` have come.
    std::vector<int> after(std::size_t from, std::size_t count) {
        EXPECT_TRUE(m_chain.pictures_reach(from + count, 30s)) << "pictures stopped at " << m_chain.shown() - from;
        return indexes(m_chain.pictures_from(from), m_path);
    }
    fs::path m_path;
    FileChain m_chain;
};

TEST_P(FileSeek, TimeSearchLandsAtTheTime) {
    std::uint8_t length[3]{};
    ASSERT_EQ(m_chain.player().GetLength(length), 0u);
    const int seconds = length[0] * 3600 + length[1] * 60 + length[2];
    ASSERT_GE(seconds, 4);
    for (const int percent : {75, 25, 50}) {
        const int target = seconds * percent / 100;
        const std::uint8_t hms[3] = {0, 0, static_cast<std::uint8_t>(target)};
        const std::size_t before = m_chain.shown();
        ASSERT_EQ(m_chain.player().SetPosition(hms), 0u) << percent << " %";
        const std::vector<int> idx = after(before, 4);
        ASSERT_FALSE(idx.empty()) << percent << " %: nothing shown";
        // The first picture of the new place: a picture at or after the
        // time, no later than the next group of pictures (half a second).
        const double landed = idx.front() / kFramesPerSecond;
        std::printf("%s: search to %d s (%d %%) landed at %.2f s\n", GetParam().file, target, percent, landed);
        EXPECT_GE(landed, target - 0.6) << percent << " %: " << list(idx);
        EXPECT_LE(landed, target + 1.0) << percent << " %: " << list(idx);
        EXPECT_TRUE(m_chain.errors().empty());
    }
}

TEST_P(FileSeek, ScanAndReturnToNormalPlay) {
    if (!GetParam().scans) {
        // Only program streams scan; the others say so.
        EXPECT_EQ(m_chain.player().SetRate(2000), filereel::kNoLength);
        return;
    }
    for (const std::int32_t speed : {2000, 52000}) {
        if (speed == 52000) {
            const std::uint8_t hms[3] = {0, 0, 3};
            ASSERT_EQ(m_chain.player().SetPosition(hms), 0u);
            ASSERT_TRUE(m_chain.pictures_reach(m_chain.shown() + 2, 30s));
        }
        std::size_t from = m_chain.shown();
        ASSERT_EQ(m_chain.player().SetRate(speed), 0u) << speed;
        const std::vector<int> scanned = after(from, 2);
        ASSERT_GE(scanned.size(), 2u) << speed << ": the scan shows nothing";
        from = m_chain.shown();
        ASSERT_EQ(m_chain.player().SetRate(1000), 0u) << "back from " << speed;
        const std::vector<int> normal = after(from, 12);
        std::printf("%s: scan %d showed %s; back at normal speed: %s\n", GetParam().file, speed, list(scanned).c_str(),
                    list(normal).c_str());
        EXPECT_TRUE(plays_in_order(normal)) << "back from " << speed << ": " << list(normal);
        EXPECT_TRUE(m_chain.errors().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSeek,
                         ::testing::Values(VideoKind{"ps.mpg", true}, VideoKind{"vcd.mpg", true},
                                           VideoKind{"riff.dat", true}, VideoKind{"es.m2v", false},
                                           VideoKind{"es.m1v", false}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Audio files: a time search plays on from there to the end.
TEST(FileSeekAudio, TimeSearchPlaysOnToTheEnd) {
    for (const char* name : {"audio.ac3", "lame.mp3"}) {
        const fs::path path = bad_fixture(name);
        if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
        FileChain chain;
        std::string why;
        if (!chain.ready(&why)) GTEST_SKIP() << why;
        ASSERT_EQ(chain.player().Open(path.string().c_str()), 0u) << name;
        ASSERT_EQ(chain.player().Play(), 0u) << name;
        const std::uint8_t hms[3] = {0, 0, 2};
        ASSERT_EQ(chain.player().SetPosition(hms), 0u) << name;
        EXPECT_TRUE(chain.run_until([&] { return chain.ended() || !chain.errors().empty(); }, 30s)) << name;
        EXPECT_TRUE(chain.ended()) << name;
        EXPECT_TRUE(chain.errors().empty()) << name << ": 0x" << std::hex << (chain.errors().empty() ? 0 : chain.errors()[0]);
    }
}

// A pause and its resume lose no picture of the file.
TEST(FilePause, ResumeShowsEveryPicture) {
    if (!e2e::kBuildKeepsRealTime) GTEST_SKIP() << "this build does not decode in real time";
    const fs::path path = bad_fixture("ps.mpg");
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
    FileChain chain;
    std::string why;
    if (!chain.ready(&why)) GTEST_SKIP() << why;
    ASSERT_EQ(chain.player().Open(path.string().c_str()), 0u);
    ASSERT_EQ(chain.player().Play(), 0u);
    ASSERT_TRUE(chain.pictures_reach(30, 30s));
    ASSERT_EQ(chain.player().Pause(), 0u);
    const std::size_t at_pause = chain.shown();
    // Paused: no picture comes for a while (the wait is the test's point).
    EXPECT_FALSE(chain.run_until([&] { return chain.shown() > at_pause + 1; }, 300ms));
    ASSERT_EQ(chain.player().Resume(), 0u);
    ASSERT_TRUE(chain.run_until([&] { return chain.ended(); }, 60s));
    const std::vector<int> idx = indexes(chain.pictures_from(0), path);
    const auto& ref = reference(path, chain.pictures_from(0).front().width, chain.pictures_from(0).front().height);
    std::vector<bool> seen(ref.size(), false);
    for (int i : idx)
        if (i >= 0) seen[static_cast<std::size_t>(i)] = true;
    const auto lost = std::count(seen.begin(), seen.end(), false);
    std::printf("ps.mpg: pause at picture %zu, %zu shown, %ld of %zu never shown\n", at_pause, idx.size(), static_cast<long>(lost),
                ref.size());
    EXPECT_EQ(lost, 0) << list(idx);
}

}  // namespace
