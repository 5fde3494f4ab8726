// Conversions between the player's units and the graph's, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Units.h"

namespace {

using namespace graphrun;

TEST(Units, VolumeInHundredthsOfADecibelToLinearGain) {
    struct Case {
        std::int32_t volume;
        double gain;
    };
    // Gain is 10^(volume/2000): -600 gives 10^-0.3, about 0.501. At -10000 the formula would give
    // 1e-5, but silence is exactly 0, and the 1e-6 tolerance is fine enough to tell them apart.
    const Case cases[] = {
        {0, 1.0},        {500, 1.0},  // above full volume is full volume
        {-600, 0.501187}, {-2000, 0.1}, {-4000, 0.01}, {-9999, 1.0011e-5},
        {-10000, 0.0},   {-20000, 0.0},  // silence
    };
    for (const Case& c : cases) EXPECT_NEAR(linear_gain(c.volume), c.gain, 1e-6) << c.volume;
}

TEST(Units, LinearGainToVolume) {
    struct Case {
        double gain;
        std::int32_t volume;
    };
    // The inverse is 2000 * log10(gain): 0.5 gives -602.06, so -602. A gain of 1e-7 would give
    // -14000 and is held at -10000; zero, negative and NaN gains, which have no usable logarithm,
    // also count as silence.
    const Case cases[] = {
        {1.0, 0},      {2.5, 0},       {0.5, -602},     {0.1, -2000},   {0.01, -4000},
        {1e-5, -10000}, {1e-7, -10000}, {0.0, -10000},  {-1.0, -10000},
        {std::numeric_limits<double>::quiet_NaN(), -10000},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_from_gain(c.gain), c.volume) << c.gain;
    // The round trip must be exact, so floating-point error may not shift a value by one. It
    // starts above -10000, where the gain drops to 0.
    for (std::int32_t v = -9900; v <= 0; v += 300) EXPECT_EQ(volume_from_gain(linear_gain(v)), v);
}

TEST(Units, ScanSpeedToSeekRate) {
    struct Case {
        double speed;
        bool backward;
        std::optional<double> rate;
    };
    // The speed must be finite and above zero; direction only sets the sign. Anything else gives
    // no rate at all.
    const Case cases[] = {
        {1.0, false, 1.0}, {0.5, false, 0.5}, {8.0, false, 8.0}, {8.0, true, -8.0}, {2.0, true, -2.0},
        {0.0, false, std::nullopt}, {-1.0, false, std::nullopt}, {0.0, true, std::nullopt},
        {std::numeric_limits<double>::infinity(), false, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_rate(c.speed, c.backward), c.rate) << c.speed << " " << c.backward;
}

TEST(Units, TimeCodesAreBcdWithTheFrameRateInTheTopBits) {
    constexpr std::uint64_t s = 1000000000ull;
    struct Case {
        std::uint64_t ns;
        bool pal;
        GraphTimeCode code;
        std::int32_t seconds;
    };
    // The frame byte holds BCD frames in its low six bits and the rate above them: 0x40 for PAL,
    // 0xC0 otherwise. Half a second is 12.5 PAL frames, cut to 12, so 0x12 | 0x40 = 0x52; 0.9 s at
    // 30 is frame 27, so 0xE7.
    const Case cases[] = {
        {0, true, {0x00, 0x00, 0x00, 0x40}, 0},
        {6 * s, true, {0x00, 0x00, 0x06, 0x40}, 6},
        {3661 * s + s / 2, true, {0x01, 0x01, 0x01, 0x52}, 3661},  // frame 12 of 25
        {59 * s + 9 * s / 10, false, {0x00, 0x00, 0x59, 0xE7}, 59},  // frame 27 of 30
        {(99 * 3600 + 59 * 60 + 59) * s, true, {0x99, 0x59, 0x59, 0x40}, 99 * 3600 + 59 * 60 + 59},
        {(120 * 3600) * s, true, {0x99, 0x00, 0x00, 0x40}, 99 * 3600},  // hours capped
    };
    for (const Case& c : cases) {
        const GraphTimeCode code = time_code_from_ns(c.ns, c.pal);
        EXPECT_EQ(code.hours, c.code.hours) << c.ns;
        EXPECT_EQ(code.minutes, c.code.minutes) << c.ns;
        EXPECT_EQ(code.seconds, c.code.seconds) << c.ns;
        EXPECT_EQ(code.frames, c.code.frames) << c.ns;
        // Seconds leave the frame byte out: 3661.5 s comes back as 3661.
        EXPECT_EQ(time_code_seconds(code), c.seconds) << c.ns;
    }
    EXPECT_EQ(time_code_seconds({0x01, 0x23, 0x45, 0x00}), 3600 + 23 * 60 + 45);
    EXPECT_EQ(time_code_to_ns({0x00, 0x00, 0x02, 0x40 | 0x05}), 2 * s + 5 * s / 25);
    // A non-PAL frame lasts 1001/30000 s here, so 15 frames add 500,500,000 ns rather than an even
    // half second.
    EXPECT_EQ(time_code_to_ns({0x00, 0x01, 0x00, 0xC0 | 0x15}), 60 * s + 15 * s * 1001 / 30000);
    EXPECT_EQ(to_bcd(42), 0x42);
    // Two BCD digits hold at most 99, so larger values are capped, not wrapped.
    EXPECT_EQ(to_bcd(250), 0x99);
    EXPECT_EQ(from_bcd(0x59), 59u);
}

}  // namespace
