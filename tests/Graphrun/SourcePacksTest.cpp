// The facts read from the DVD source's packs: each audio coding's channels
// and word length from its own headers, the menu's button count, and packs
// that are cut short or malformed passed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "SourcePacks.h"

namespace {

using graphrun::AudioShape;
using graphrun::read_packs;

// One 2048-byte MPEG-2 pack holding one PES packet of stream `id` whose
// payload is `payload`, padded with a padding packet.
std::vector<std::uint8_t> pack_with(std::uint8_t id, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> pack(2048, 0xFF);
    std::size_t at = 0;
    const auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) pack[at++] = static_cast<std::uint8_t>(b);
    };
    put({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8});
    const std::size_t length = 3 + payload.size();
    put({0, 0, 1, id, int(length >> 8), int(length & 0xFF), 0x81, 0x00, 0x00});
    for (std::uint8_t b : payload) pack[at++] = b;
    const std::size_t rest = 2048 - at - 6;
    put({0, 0, 1, 0xBE, int(rest >> 8), int(rest & 0xFF)});
    return pack;
}

// An AC-3 packet of substream 0x80 + n whose frame starts where its pointer
// says: sync word, CRC, rate code, stream id and mode, then `mode_bits`.
std::vector<std::uint8_t> ac3_payload(int n, std::uint8_t mode_high, std::uint8_t mode_low) {
    return {std::uint8_t(0x80 + n), 1, 0, 1, 0x0B, 0x77, 0x12, 0x34, 0x14, 0x40, mode_high, mode_low, 0, 0};
}

TEST(SourcePacks, AudioShapesFromEachCodingsOwnHeaders) {
    struct Case {
        const char* what;
        std::uint8_t id;
        std::vector<std::uint8_t> payload;
        std::size_t stream;
        AudioShape shape;
    };
    const Case cases[] = {
        // Coding mode 2 (left, right), Dolby Surround mode bits, no LFE.
        {"AC-3 2/0", 0xBD, ac3_payload(0, 0b01000000, 0), 0, {2, 0}},
        // Mode 7 (3/2): centre and surround mix levels, then the LFE bit set.
        {"AC-3 3/2 with LFE", 0xBD, ac3_payload(1, 0b11100001, 0), 1, {6, 0}},
        // Mode 1 (centre only), LFE bit right after the mode.
        {"AC-3 mono", 0xBD, ac3_payload(2, 0b00100000, 0), 2, {1, 0}},
        // Linear PCM: 16-bit words, two channels; 24-bit, six.
        {"LPCM 16-bit stereo", 0xBD, {0xA1, 1, 0, 4, 0, 0b00000001, 0x80, 0, 0}, 1, {2, 16}},
        {"LPCM 24-bit 5.1", 0xBD, {0xA3, 1, 0, 4, 0, 0b10000101, 0x80, 0, 0}, 3, {6, 24}},
        {"LPCM 20-bit mono", 0xBD, {0xA0, 1, 0, 4, 0, 0b01000000, 0x80, 0, 0}, 0, {1, 20}},
        // MPEG audio: layer II, 48 kHz, stereo and single channel.
        {"MPEG stereo", 0xC2, {0xFF, 0xFD, 0x84, 0x00, 0, 0}, 2, {2, 0}},
        {"MPEG mono", 0xC0, {0xFF, 0xFD, 0x84, 0xC0, 0, 0}, 0, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> pack = pack_with(c.id, c.payload);
        const auto facts = read_packs(pack.data(), pack.size());
        for (std::size_t i = 0; i < facts.audio.size(); ++i) {
            if (i == c.stream) {
                ASSERT_TRUE(facts.audio[i].has_value());
                EXPECT_EQ(facts.audio[i]->channels, c.shape.channels);
                EXPECT_EQ(facts.audio[i]->bits, c.shape.bits);
            } else {
                EXPECT_FALSE(facts.audio[i].has_value()) << "stream " << i;
            }
        }
        EXPECT_FALSE(facts.buttonCount.has_value());
    }
}

TEST(SourcePacks, MalformedOrShortPacksTellNothing) {
    std::vector<std::uint8_t> ac3 = pack_with(0xBD, ac3_payload(0, 0b01000000, 0));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> no_sync = ac3;
    no_sync[14 + 9 + 4] = 0x0C;  // the frame's sync word broken
    std::vector<std::uint8_t> too_long = ac3;
    too_long[14 + 4] = 0x09;  // a packet longer than its pack
    std::vector<std::uint8_t> mpeg1_pack = ac3;
    mpeg1_pack[4] = 0x21;  // an MPEG-1 pack header
    const Case cases[] = {
        {"no sync word", no_sync},
        {"packet past the pack", too_long},
        {"not an MPEG-2 pack", mpeg1_pack},
        {"less than a pack", std::vector<std::uint8_t>(ac3.begin(), ac3.begin() + 2047)},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto facts = read_packs(c.bytes.data(), c.bytes.size());
        for (const auto& shape : facts.audio) EXPECT_FALSE(shape.has_value());
        EXPECT_FALSE(facts.buttonCount.has_value());
    }
}

}  // namespace
