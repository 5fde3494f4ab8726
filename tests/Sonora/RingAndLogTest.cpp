/*
 * Checks a fixed-size byte ring and a line-based log file. The ring tests write counting bytes, so
 * each value read back shows its place in the input across the wrap. The log tests read the
 * written file back, then try a path whose folder does not exist.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <vector>

#include "InputRing.h"
#include "DebugLog.h"

namespace {

TEST(ByteRing, EmptyPeekAndReadGiveZeroAndClearTheDestination) {
    sonora::ByteRing ring(16);
    std::uint8_t dest[4] = {9, 9, 9, 9};
    EXPECT_EQ(ring.peek(dest, 4), 0u);
    EXPECT_EQ(dest[0] | dest[1] | dest[2] | dest[3], 0);
    // The peek has already zeroed dest, so a fresh non-zero byte is needed to show that read
    // clears it too.
    dest[2] = 7;
    EXPECT_EQ(ring.read(dest, 4), 0u);
    EXPECT_EQ(dest[2], 0);
}

TEST(ByteRing, WrapsAndStoresOnlyWhatIsFree) {
    sonora::ByteRing ring(16);
    std::vector<std::uint8_t> data(40);
    // Each value is its offset plus 1: the first read takes 1 to 4, and the full ring later holds
    // 5 to 20.
    std::iota(data.begin(), data.end(), 1);
    EXPECT_EQ(ring.write(data.data(), 10), 10u);
    std::uint8_t out[16];
    EXPECT_EQ(ring.read(out, 4), 4u);
    EXPECT_EQ(out[0], 1);
    // Fills to exactly the end of the storage, then wraps.
    EXPECT_EQ(ring.write(data.data() + 10, 6), 6u);
    // After 10 in, 4 out and 6 in, 12 of the 16 bytes are used.
    EXPECT_EQ(ring.write(data.data() + 16, 20), 4u);  // only 4 free
    EXPECT_EQ(ring.fill(), 16u);
    EXPECT_EQ(ring.write(data.data(), 1), 0u);
    EXPECT_EQ(ring.peek(out, 16), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 5 + i);
    // Drops the oldest byte, 5, so the next read of 16 gets only 15, starting at 6.
    ring.drop_one();
    EXPECT_EQ(ring.read(out, 16), 15u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(out[14], 20);
    ring.write(data.data(), 3);
    ring.clear();
    EXPECT_EQ(ring.fill(), 0u);
    EXPECT_EQ(ring.free_space(), 16u);
}

TEST(DebugLog, WritesTaggedTimeStampedLines) {
    // One file per process: parallel runs of this test must not share it.
    const auto path =
        std::filesystem::temp_directory_path() / ("sonora-debuglog-test-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(path);
    const sonora::DebugLog log("CAudioDecoder", path.string());
    EXPECT_EQ(log.tag(), "CAUDIODECODER");
    log.line("OpenCodec() fail!");
    log.line("second");
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    EXPECT_EQ(first.rfind("CAUDIODECODER::OpenCodec() fail! at ", 0), 0u) << first;
    // "... at YYYY/MM/DD, hh:mm:ss"
    const std::string stamp = first.substr(first.find(" at ") + 4);
    // Ten characters of date, a comma, a space and eight of time make 20; a shorter stamp must
    // stop the test before it is indexed.
    ASSERT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[4], '/');
    EXPECT_EQ(stamp[10], ',');
    EXPECT_EQ(stamp[14], ':');
    EXPECT_EQ(second.rfind("CAUDIODECODER::second at ", 0), 0u);
    std::filesystem::remove(path);
}

TEST(DebugLog, DefaultPathIsPerUserAndAnUnwritablePathIsSilent) {
    const std::string path = sonora::default_debug_log_path();
    EXPECT_NE(path.find("sonora-debug.log"), std::string::npos);
    EXPECT_NE(path.rfind("c:", 0), 0u);
    const sonora::DebugLog log("tag", "/nonexistent-folder/x/y.log");
    log.line("nothing happens");
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/x/y.log"));
}

}  // namespace
