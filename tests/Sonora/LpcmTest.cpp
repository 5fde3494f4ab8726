/*
 * Feeds hand-built DVD LPCM to one converter at a time and compares the 16-bit samples that come
 * out with the formula that made the input. A builder packs the formula's values into sample
 * groups, a second helper packs the matching attribute byte, and both must be given the same
 * quantisation and channel count for a conversion to make sense. The converter keeps state between
 * calls, so the tests also cut the stream in mid-group and look at what is carried. The last test
 * does the same for the 48 to 32 kHz resampler, whose only state is the caller's phase.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lpcm.h"
#include "Resample.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::int16_t> as_samples(const Bytes& pcm) {
    // Halving the byte count drops an odd last byte, so a size check on the result does not see
    // one.
    std::vector<std::int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// DVD LPCM of `frames` sample frames: sample (f, c) has high 16 bits
// value(f, c) and low bits 0xA (20 bit) or 0xAB (24 bit).
Bytes make_lpcm(int frames, int channels, int quantisation, int (*value)(int, int)) {
    Bytes out;
    // Samples are stored in groups of two frames: all high parts first, big-endian, then all low
    // bits together. An odd last frame is left out.
    for (int g = 0; g < frames / 2; ++g) {
        for (int f = 0; f < 2; ++f) {
            for (int c = 0; c < channels; ++c) {
                const auto v = static_cast<std::uint16_t>(value(g * 2 + f, c));
                out.push_back(static_cast<std::uint8_t>(v >> 8));
                out.push_back(static_cast<std::uint8_t>(v));
            }
        }
        if (quantisation == 1) {
            // At 20 bits two samples share one byte of low bits, so a group has one such byte per
            // channel; at 24 bits each sample has its own, hence two per channel.
            for (int c = 0; c < channels; ++c) out.push_back(0xAA);
        } else if (quantisation == 2) {
            for (int c = 0; c < 2 * channels; ++c) out.push_back(0xAB);
        }
    }
    return out;
}

// Channels differ by 1 and frames by 16, so with up to six channels no two samples are equal and a
// swapped channel or slipped frame shows. The values start below zero, which tests the sign too.
int ramp(int f, int c) { return f * 16 + c - 3000; }

std::uint8_t attributes(int quantisation, bool khz96, int channels) {
    // Quantisation is in bits 7 and 6, the 96 kHz flag in bit 4, channels less one at the bottom:
    // 24-bit stereo at 48 kHz gives 0x81.
    return static_cast<std::uint8_t>(quantisation << 6 | (khz96 ? 0x10 : 0) | (channels - 1));
}

TEST(Lpcm, TakesTheHigh16BitsOfEveryQuantisation) {
    for (int q = 0; q < 3; ++q) {
        for (int channels : {1, 2, 4, 6}) {
            SCOPED_TRACE(testing::Message() << "q " << q << " channels " << channels);
            const Bytes in = make_lpcm(40, channels, q, ramp);
            sonora::LpcmConverter conv;
            Bytes out;
            ASSERT_TRUE(conv.convert(attributes(q, false, channels), in.data(), in.size(), channels, out));
            const auto s = as_samples(out);
            ASSERT_EQ(s.size(), 40u * channels);
            for (int f = 0; f < 40; ++f)
                for (int c = 0; c < channels; ++c) ASSERT_EQ(s[f * channels + c], ramp(f, c));
            // Forty frames are twenty whole groups, so nothing may wait for a next packet.
            EXPECT_EQ(conv.carried(), 0u);
        }
    }
}

TEST(Lpcm, PartialGroupCarriesIntoTheNextPacket) {
    // 24-bit stereo: 12 bytes a group; cut the stream at awkward places.
    const Bytes in = make_lpcm(200, 2, 2, ramp);
    // The input is 1200 bytes. A cut of 599 leaves 11 bytes over after 49 groups, then 10 after
    // the next 50, and the last 2 bytes complete the hundredth group.
    for (std::size_t cut : {1u, 5u, 11u, 13u, 599u}) {
        sonora::LpcmConverter conv;
        Bytes out;
        const auto a = attributes(2, false, 2);
        std::size_t at = 0;
        while (at < in.size()) {
            const std::size_t n = std::min(cut, in.size() - at);
            // Each call appends to the same output; one that cleared it would leave only the last
            // piece's samples.
            ASSERT_TRUE(conv.convert(a, in.data() + at, n, 2, out));
            at += n;
        }
        const auto s = as_samples(out);
        ASSERT_EQ(s.size(), 400u) << "cut " << cut;
        for (int f = 0; f < 200; ++f) ASSERT_EQ(s[f * 2 + 1], ramp(f, 1)) << "cut " << cut;
    }
}

TEST(Lpcm, DoubleRateKeepsEveryOtherFrame) {
    const Bytes in = make_lpcm(100, 2, 0, ramp);
    sonora::LpcmConverter conv;
    Bytes out;
    ASSERT_TRUE(conv.convert(attributes(0, true, 2), in.data(), in.size(), 2, out));
    const auto s = as_samples(out);
    ASSERT_EQ(s.size(), 100u);
    // Output frame f is input frame 2f, picked without averaging.
    for (int f = 0; f < 50; ++f) EXPECT_EQ(s[f * 2], ramp(f * 2, 0));
}

TEST(Lpcm, ChannelsAreFittedToTheOutput) {
    const Bytes mono = make_lpcm(10, 1, 0, ramp);
    sonora::LpcmConverter conv;
    Bytes out;
    ASSERT_TRUE(conv.convert(attributes(0, false, 1), mono.data(), mono.size(), 3, out));
    auto s = as_samples(out);
    ASSERT_EQ(s.size(), 30u);
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(s[f * 3], ramp(f, 0));
        EXPECT_EQ(s[f * 3 + 1], ramp(f, 0));
        // Mono goes to the first two outputs; a channel with no source is silent.
        EXPECT_EQ(s[f * 3 + 2], 0);
    }
    const Bytes six = make_lpcm(10, 6, 0, ramp);
    // Conversion appends, so the mono result has to go first.
    out.clear();
    ASSERT_TRUE(conv.convert(attributes(0, false, 6), six.data(), six.size(), 2, out));
    s = as_samples(out);
    ASSERT_EQ(s.size(), 20u);
    // Six channels to two keeps the second as it was, with nothing mixed in from the others.
    for (int f = 0; f < 10; ++f) EXPECT_EQ(s[f * 2 + 1], ramp(f, 1));
}

TEST(Lpcm, UnplayableFormatsProduceNothing) {
    const Bytes in = make_lpcm(10, 6, 0, ramp);
    struct Case {
        std::uint8_t attributes;
    };
    // At 96 kHz the refused layouts exceed DVD-Video's LPCM limit of 6.144 Mbit/s: 3 channels of
    // 24 bits need 6.912.
    const std::uint8_t rejected[] = {
        attributes(3, false, 2),  // no fourth quantisation
        attributes(0, true, 6),   // 96 kHz with 5 or more channels
        attributes(2, true, 3),   // 96 kHz, 3 channels at 24 bits
        attributes(1, true, 4),   // 96 kHz, 4 channels at 20 bits
        0x20 | 1,                 // 44.1 kHz is no DVD-Video rate
    };
    for (std::uint8_t a : rejected) {
        sonora::LpcmConverter conv;
        Bytes out;
        EXPECT_FALSE(conv.convert(a, in.data(), in.size(), 2, out)) << int(a);
        EXPECT_TRUE(out.empty());
    }
}

TEST(Resample48To32, KeepsTwoOfThreeFramesAcrossCalls) {
    std::vector<std::int16_t> pcm(2 * 10);
    for (int i = 0; i < 10; ++i) pcm[i * 2] = pcm[i * 2 + 1] = static_cast<std::int16_t>(i);
    // The phase is the frame's place in its group of three; the frame at 0 is dropped.
    unsigned phase = 0;
    std::vector<std::int16_t> out(pcm.size());
    std::size_t n = sonora::resample_48_to_32(pcm.data(), 4, 2, out.data(), phase);
    ASSERT_EQ(n, 2u);  // frames 0..3: 0 dropped, 1 and 2 kept, 3 dropped
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(phase, 1u);
    // In place, continuing the phase: frames 4..9 keep 4, 5, 7, 8.
    n = sonora::resample_48_to_32(pcm.data() + 8, 6, 2, pcm.data() + 8, phase);
    // Working in place is possible because the write position never passes the read position. The
    // result counts frames, not samples.
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(pcm[8], 4);
    EXPECT_EQ(pcm[10], 5);
    EXPECT_EQ(pcm[12], 7);
    EXPECT_EQ(pcm[14], 8);
    // 1536 frames of an AC-3 frame become 1024.
    std::vector<std::int16_t> frame(1536 * 2);
    phase = 0;
    EXPECT_EQ(sonora::resample_48_to_32(frame.data(), 1536, 2, frame.data(), phase), 1024u);
}

}  // namespace
