// Transport streams with repeated and lost packets: duplicates are dropped,
// a gap drops only the PES it tore, and the parse goes on to the end.
#include <gtest/gtest.h>

#include <algorithm>

#include "Harness.h"

using namespace sieve_test;

namespace {

constexpr std::size_t kPacket = 188;

int pid_of(const std::vector<std::uint8_t>& ts, std::size_t at) { return (ts[at + 1] & 0x1F) << 8 | ts[at + 2]; }
bool unit_start(const std::vector<std::uint8_t>& ts, std::size_t at) { return ts[at + 1] & 0x40; }

std::vector<std::uint8_t> play(const std::vector<std::uint8_t>& ts, Doubles& doubles) {
    doubles.reset();
    {
        Producer producer;
        EXPECT_TRUE(play_file(producer, ts)) << "no end-of-stream message";
    }
    return doubles.video();
}

TEST(TransportStream, RepeatedPacketsAreDroppedAndGapsDropOnlyTheTornPes) {
    auto path = fixture("streams/ts_mpeg2_ac3.ts");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    Doubles doubles;
    auto ts = read_file(path);
    auto clean = play(ts, doubles);
    ASSERT_FALSE(clean.empty());

    // Every 7th video packet sent twice (same continuity counter).
    std::vector<std::uint8_t> repeated;
    int video_packets = 0;
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        repeated.insert(repeated.end(), ts.begin() + at, ts.begin() + at + kPacket);
        if (pid_of(ts, at) == 0x100 && ++video_packets % 7 == 0)
            repeated.insert(repeated.end(), ts.begin() + at, ts.begin() + at + kPacket);
    }
    EXPECT_TRUE(play(repeated, doubles) == clean) << "a repeated packet changed the video";

    // One video packet lost in the middle of a PES: the PES loses its tail,
    // the rest of the stream arrives unchanged.
    std::size_t victim = 0, seen = 0;
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        if (pid_of(ts, at) == 0x100 && !unit_start(ts, at) && ++seen == 300) {
            victim = at;
            break;
        }
    }
    ASSERT_GT(victim, 0u);
    std::vector<std::uint8_t> lost(ts.begin(), ts.begin() + victim);
    lost.insert(lost.end(), ts.begin() + victim + kPacket, ts.end());
    auto video = play(lost, doubles);
    ASSERT_LT(video.size(), clean.size());
    std::size_t prefix = 0;
    while (prefix < video.size() && video[prefix] == clean[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < video.size() && video[video.size() - 1 - suffix] == clean[clean.size() - 1 - suffix]) ++suffix;
    EXPECT_GE(prefix + suffix, video.size()) << "bytes outside the torn PES changed";
    EXPECT_LT(clean.size() - video.size(), 64u * 1024) << "more than the torn PES was dropped";

    // Garbage between packets: the parse finds the next sync byte.
    const std::vector<std::uint8_t> garbage = {0x12, 0x47, 0x00, 0x99, 0x47};
    std::vector<std::uint8_t> shifted = ts;
    shifted.insert(shifted.begin() + 100 * kPacket, garbage.begin(), garbage.end());
    EXPECT_FALSE(play(shifted, doubles).empty());
}

}  // namespace
