// What a person does with a playing file, through the real chain: a time
// search to a quarter, a half and three quarters, a scan forward and back
// and the return to normal play. Each shown picture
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
    // (or the end of the file).
    std::vector<int> after(std::size_t from, std::size_t count) {
        const bool came = m_chain.run_until([&] { return m_chain.shown() >= from + count || m_chain.ended(); }, 30s);
        EXPECT_TRUE(came) << "pictures stopped at " << m_chain.shown() - from;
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
        m_chain.forget_end();
        ASSERT_EQ(m_chain.player().SetPosition(hms), 0u) << percent << " %";
        const std::vector<int> idx = after(before, 6);
        ASSERT_GE(idx.size(), 2u) << percent << " %: nothing shown";
        // The first picture of the new place: a picture at or after the
        // time, no later than the next group of pictures (half a second).
        // (Pictures of the old place already on their way to the screen as
        // the search begins may come first, a few at most: the new place
        // begins where the order breaks.)
        std::size_t first = 0;
        for (std::size_t k = 1; k < idx.size() && k <= 3; ++k) {
            if (idx[k] >= 0 && idx[k - 1] >= 0 && idx[k] != idx[k - 1] + 1 && idx[k] != idx[k - 1]) {
                first = k;
                break;
            }
        }
        const double landed = idx[first] / kFramesPerSecond;
        std::printf("%s: search to %d s (%d %%) landed at %.2f s\n", GetParam().file, target, percent, landed);
        EXPECT_GE(landed, target - 0.6) << percent << " %: " << list(idx);
        EXPECT_LE(landed, target + 1.0) << percent << " %: " << list(idx);
        EXPECT_TRUE(m_chain.errors().empty());
        // It plays on to the end; the next search starts from there.
        EXPECT_TRUE(m_chain.run_until([&] { return m_chain.ended(); }, 30s)) << percent << " %: no end";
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
            m_chain.forget_end();
            ASSERT_EQ(m_chain.player().SetPosition(hms), 0u);
            ASSERT_TRUE(m_chain.pictures_reach(m_chain.shown() + 2, 30s));
        }
        std::size_t from = m_chain.shown();
        std::uint8_t at[3]{};
        m_chain.player().GetPosition(at);
        std::printf("%s: scan %d from %d s\n", GetParam().file, speed, at[2]);
        ASSERT_EQ(m_chain.player().SetRate(speed), 0u) << speed;
        const std::vector<int> scanned = after(from, 2);
        ASSERT_GE(scanned.size(), 2u) << speed << ": the scan shows nothing";
        from = m_chain.shown();
        m_chain.forget_end();
        ASSERT_EQ(m_chain.player().SetRate(1000), 0u) << "back from " << speed;
        // Pictures of the scan still on their way come first; then normal
        // play goes on from where the scan stood, or, when the scan reached
        // the file's end, the play ends.
        m_chain.run_until([&] { return m_chain.shown() >= from + 20 || m_chain.ended(); }, 30s);
        const std::vector<int> back = indexes(m_chain.pictures_from(from), m_path);
        const std::vector<int> normal(back.end() - std::min<std::ptrdiff_t>(10, static_cast<std::ptrdiff_t>(back.size())), back.end());
        std::printf("%s: scan %d showed %s; back at normal speed: %s%s\n", GetParam().file, speed, list(scanned).c_str(),
                    list(back).c_str(), m_chain.ended() ? "(end)" : "");
        if (!m_chain.ended()) {
            EXPECT_TRUE(plays_in_order(normal)) << "back from " << speed << ": " << list(back);
        }
        EXPECT_TRUE(m_chain.run_until([&] { return m_chain.ended(); }, 30s)) << "back from " << speed << ": no end";
        EXPECT_TRUE(m_chain.errors().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSeek,
                         ::testing::Values(VideoKind{"ps.mpg", true}, VideoKind{"vcd.mpg", true},
                                           VideoKind{"riff.dat", true}, VideoKind{"es.m2v", false},
                                           VideoKind{"es.m1v", false}, VideoKind{"ts.ts", false}),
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

// After a time search, a play from the start (stop, then play) counts its
// position from the start again, not from the searched time: for files
// whose position comes from the sound.
TEST(FileSeekAudio, PlayFromTheStartAfterASearchCountsFromTheStart) {
    for (const char* name : {"audio.ac3", "lame.mp3"}) {
        const fs::path path = bad_fixture(name);
        if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing: " << path;
        FileChain chain;
        std::string why;
        if (!chain.ready(&why)) GTEST_SKIP() << why;
        filereel::IFilePlayer& player = chain.player();
        ASSERT_EQ(player.Open(path.string().c_str()), 0u) << name;
        ASSERT_EQ(player.Play(), 0u) << name;
        const std::uint8_t hms[3] = {0, 0, 3};
        ASSERT_EQ(player.SetPosition(hms), 0u) << name;
        auto position = [&] {
            std::uint8_t at[3]{};
            player.GetPosition(at);
            return at[0] * 3600 + at[1] * 60 + at[2];
        };
        EXPECT_TRUE(chain.run_until([&] { return position() >= 3; }, 30s)) << name << ": the search did not take";
        ASSERT_EQ(player.Stop(), 0u) << name;
        ASSERT_EQ(player.Play(), 0u) << name;
        // In the first second of the file.
        EXPECT_LE(position(), 1) << name << ": the position kept the searched time";
        EXPECT_TRUE(chain.run_until([&] { return position() > 0 || chain.ended(); }, 30s)) << name;
        EXPECT_LE(position(), 1) << name << ": the position kept the searched time";
        EXPECT_TRUE(chain.errors().empty()) << name;
    }
}

}  // namespace
