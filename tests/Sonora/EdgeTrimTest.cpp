// The sound left out at a stream's edges: what plays is the decoded sound
// less its first and last sample frames, in order, whatever the frames'
// sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "EdgeTrim.h"

namespace {

struct TrimCase {
    const char* what;
    std::uint32_t start, end;
    std::vector<std::size_t> frames;  // sample frames decoded, call by call
    int channels;
};

// Sample value of frame f, channel c: each frame's values differ.
std::int16_t value(std::size_t f, int c) { return static_cast<std::int16_t>((f * 4 + static_cast<std::size_t>(c)) % 30000); }

class EdgeTrimCases : public ::testing::TestWithParam<TrimCase> {};

TEST_P(EdgeTrimCases, PlaysTheSoundBetweenTheEdges) {
    const TrimCase& t = GetParam();
    sonora::EdgeTrim trim;
    trim.set_start(t.start);
    trim.set_end(t.end);
    const auto width = static_cast<std::size_t>(t.channels);
    std::vector<std::int16_t> played;
    std::size_t next = 0;
    for (const std::size_t n : t.frames) {
        std::vector<std::int16_t> pcm((n + 64) * width, -1);  // a decoder's buffer, larger than the frame
        for (std::size_t f = 0; f < n; ++f)
            for (int c = 0; c < t.channels; ++c) pcm[f * width + static_cast<std::size_t>(c)] = value(next + f, c);
        next += n;
        const std::size_t now = trim.apply(pcm, n, t.channels);
        ASSERT_LE(now * width, pcm.size());
        played.insert(played.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(now * width));
    }
    // What is still held back is the end: never played.
    const std::size_t total = next;
    const std::size_t first = std::min<std::size_t>(t.start, total);
    const std::size_t last = total - std::min<std::size_t>(t.end, total - first);
    std::vector<std::int16_t> expected;
    for (std::size_t f = first; f < last; ++f)
        for (int c = 0; c < t.channels; ++c) expected.push_back(value(f, c));
    EXPECT_EQ(played.size(), expected.size()) << t.what;
    EXPECT_EQ(played, expected) << t.what;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeTrimCases,
    ::testing::Values(TrimCase{"nothing left out", 0, 0, {1152, 1152, 576}, 2},
                      TrimCase{"a delay inside the first frame", 1105, 0, {1152, 1152}, 2},
                      TrimCase{"a delay across frames", 1105, 0, {576, 576, 576}, 2},
                      TrimCase{"padding shorter than a frame", 0, 431, {1152, 1152, 1152}, 2},
                      TrimCase{"padding longer than a frame", 0, 1500, {1152, 1152, 1152, 1152}, 1},
                      TrimCase{"both, the held end across small frames", 1105, 1055, {384, 384, 384, 384, 384, 384, 384}, 2},
                      TrimCase{"six channels", 700, 900, {1536, 1536}, 6},
                      TrimCase{"more left out than decoded", 2000, 2000, {1152, 1152}, 2},
                      TrimCase{"empty calls between frames", 10, 20, {0, 1152, 0, 1152, 0}, 2}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Held frames of one layout are dropped when the sound changes layout, and
// a new stream starts with nothing held.
TEST(EdgeTrim, HeldSoundStaysWithItsStream) {
    sonora::EdgeTrim trim;
    trim.set_end(100);
    std::vector<std::int16_t> pcm(2 * 1152, 7);
    EXPECT_EQ(trim.apply(pcm, 1152, 2), 1052u);
    trim.forget_held();
    std::vector<std::int16_t> next(2 * 1152, 9);
    EXPECT_EQ(trim.apply(next, 50, 2), 0u);  // all of it held: the end of a stream may be here
    EXPECT_EQ(trim.apply(next, 1152, 2), 1102u);
    EXPECT_EQ(next[0], 9) << "the first stream's held sound played in the second";
    std::vector<std::int16_t> mono(1152, 5);
    EXPECT_EQ(trim.apply(mono, 1152, 1), 1052u);
    EXPECT_EQ(mono[0], 5) << "stereo frames played as mono";
    // No end held back any more: what was held plays with the next sound.
    trim.set_end(0);
    std::vector<std::int16_t> last(1152, 6);
    EXPECT_EQ(trim.apply(last, 10, 1), 110u);
    EXPECT_EQ(last[0], 5);
    EXPECT_EQ(last[100], 6);
}

}  // namespace
