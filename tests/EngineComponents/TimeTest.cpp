/*
 * Checks the engine's time and byte-order helpers against fixed answers: seconds to packed time
 * and back, BCD values, in-place byte reversal and two-letter codes. The DVD and VCD conversions
 * must give the same packed value, so either one can read what the other wrote.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Ctime.h"

using namespace engine;

TEST(ComponentTime, SecondsAndPackedTimeConvertBothWays) {
    struct Case {
        std::uint32_t seconds;
        std::uint8_t h, m, s;
    };
    // The rows sit on both sides of each carry, 59 to 60 and 3599 to 3600. The last one, 921599 s,
    // fills the 8-bit hours field with 255.
    const Case cases[] = {
        {0, 0, 0, 0}, {59, 0, 0, 59}, {60, 0, 1, 0}, {3599, 0, 59, 59}, {3600, 1, 0, 0}, {3725, 1, 2, 5},
        {86399, 23, 59, 59}, {255 * 3600 + 59 * 60 + 59, 255, 59, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const PackedTime packed = SecondsToDvdTime(c.seconds);
        EXPECT_EQ(time_hours(packed), c.h);
        EXPECT_EQ(time_minutes(packed), c.m);
        EXPECT_EQ(time_seconds(packed), c.s);
        EXPECT_EQ(time_frames(packed), 0);
        EXPECT_EQ(DvdTimeToSeconds(packed), c.seconds);
        EXPECT_EQ(SecondsToVcdTime(c.seconds), packed);
        EXPECT_EQ(VcdTimeToSeconds(packed), c.seconds);
    }
    // Bytes in memory: hours first.
    const PackedTime t = SecondsToDvdTime(3725);
    std::uint8_t bytes[4];
    std::memcpy(bytes, &t, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 5);
    EXPECT_EQ(bytes[3], 0);
    // Frames do not count as seconds.
    EXPECT_EQ(DvdTimeToSeconds(pack_time(1, 2, 5, 29)), 3725u);
}

TEST(ComponentTime, BcdDigitsAndBcdTimes) {
    const std::pair<std::uint8_t, std::uint8_t> digits[] = {{0x00, 0}, {0x09, 9}, {0x10, 10}, {0x59, 59}, {0x99, 99}};
    for (auto [bcd, value] : digits) EXPECT_EQ(BcdToBinary(bcd), value) << int(bcd);
    EXPECT_EQ(BcdTimeToBinary(pack_time(0x01, 0x02, 0x59, 0x24)), pack_time(1, 2, 59, 24));
}

TEST(ComponentTime, ReverseBytesAndLanguageCodes) {
    char text[] = "enUS";
    EXPECT_TRUE(ReverseBytes(text, 4));
    EXPECT_STREQ(text, "SUne");
    EXPECT_FALSE(ReverseBytes(text, 3));  // odd
    EXPECT_STREQ(text, "SUne");
    char big[66] = {};
    // 66 is even, so only the length limit can cause this refusal.
    EXPECT_FALSE(ReverseBytes(big, 66));  // above 64
    EXPECT_TRUE(ReverseBytes(big, 64));
    // The first letter goes in the high byte: 'e' is 0x65 and 'n' is 0x6E.
    EXPECT_EQ(TwoLetterCode("en"), 0x656E);
    EXPECT_EQ(TwoLetterCode("US"), 0x5553);
}
