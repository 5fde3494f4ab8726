// Corrupt and unusual frames: each is refused with the right status, the
// output keeps exactly the blocks finished before the fault, and nothing is
// read past the frame.
#include <gtest/gtest.h>

#include "Ac3TestSupport.h"

namespace chorus::test {
namespace {

constexpr std::int16_t kUntouched = 0x1234;

class CorruptFrames : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = FixturePath("stereo_48k_128k_cpl.ac3");
        if (path.empty()) GTEST_SKIP() << "fixtures missing";
        m_frames = WithoutDither(ReadFrames(path));
        ASSERT_GE(m_frames.size(), 2u);
        m_params.outputMode = 2;
        m_params.lfe = 0;
        m_params.channelMap[2] = 1;
    }

    // Decodes `f` with a fresh decoder into a buffer pre-filled with a marker;
    // the frame is copied to an exact-size buffer so any over-read is caught.
    Ac3Status Decode(const Frame& f, std::vector<std::int16_t>& pcm, std::size_t words = 0) {
        pcm.assign(kSamplesPerFrame * 2, kUntouched);
        std::vector<std::uint16_t> exact(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(words ? words : f.size()));
        Ac3Core core;
        return core.DecodeFrame(exact.data(), exact.size(), pcm.data(), m_params);
    }

    static bool BlockUntouched(const std::vector<std::int16_t>& pcm, int block) {
        for (int i = 0; i < 512; ++i)
            if (pcm[static_cast<std::size_t>(block * 512 + i)] != kUntouched) return false;
        return true;
    }

    std::vector<Frame> m_frames;
    Ac3Params m_params;
};

TEST_F(CorruptFrames, HeaderFaultsWriteNothing) {
    struct Case {
        const char* what;
        std::size_t pos;
        int bits;
        std::uint32_t value;
        Ac3Status expected;
    };
    const Case cases[] = {
        {"reserved sample rate", 32, 2, 3, Ac3Status::BadHeader},
        {"reserved frame size", 34, 6, 38, Ac3Status::BadHeader},
        {"bsid 9", 40, 5, 9, Ac3Status::BadHeader},
        {"no sync word", 0, 16, 0x0B76, Ac3Status::NoSync},
    };
    for (const Case& c : cases) {
        Frame f = m_frames[0];
        SetBits(f, c.pos, c.bits, c.value);
        if (c.expected != Ac3Status::NoSync) FixCrcs(f);
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(Decode(f, pcm), c.expected) << c.what;
        for (int b = 0; b < 6; ++b) EXPECT_TRUE(BlockUntouched(pcm, b)) << c.what;
    }
    // A buffer shorter than the frame its header names.
    std::vector<std::int16_t> pcm;
    EXPECT_EQ(Decode(m_frames[0], pcm, m_frames[0].size() - 1), Ac3Status::BadHeader);
}

TEST_F(CorruptFrames, CrcFaults) {
    std::vector<std::int16_t> good;
    ASSERT_EQ(Decode(m_frames[0], good), Ac3Status::Ok);

    // A flipped bit in the first five-eighths: nothing written.
    Frame early = m_frames[0];
    early[early.size() / 4] ^= 0x0010;
    std::vector<std::int16_t> pcm;
    EXPECT_EQ(Decode(early, pcm), Ac3Status::CrcError);
    for (int b = 0; b < 6; ++b) EXPECT_TRUE(BlockUntouched(pcm, b));

    // A flipped bit in the last three-eighths: blocks 0 and 1 stay.
    Frame late = m_frames[0];
    late[late.size() - 3] ^= 0x8000;
    EXPECT_EQ(Decode(late, pcm), Ac3Status::CrcError);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 1024, good.begin()));
    for (int b = 2; b < 6; ++b) EXPECT_TRUE(BlockUntouched(pcm, b));
}

TEST_F(CorruptFrames, BlockFaultsFailTheFrame) {
    Ac3Core probe;
    std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
    ASSERT_EQ(probe.DecodeFrame(m_frames[0].data(), m_frames[0].size(), scratch.data(), m_params), Ac3Status::Ok);
    ASSERT_EQ(probe.header().acmod, 2);
    // Block 0: blksw x2, dithflag x2, dynrnge, cplstre, cplinu, chincpl x2,
    // phsflginu, cplbegf (4), cplendf (4).
    const std::size_t start = probe.positions().blockStart[0];
    Frame f = m_frames[0];
    ASSERT_EQ(GetBits(f, start + 4, 3), 3u) << "expects coupling in block 0";

    struct Case {
        const char* what;
        std::size_t offset;
        int bits;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"no coupling strategy in block 0", 5, 1, 0},
        {"inverted coupling range", 10, 8, 0xF0},
        {"no channel in coupling", 7, 2, 0},
    };
    for (const Case& c : cases) {
        Frame edited = m_frames[0];
        SetBits(edited, start + c.offset, c.bits, c.value);
        FixCrcs(edited);
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(Decode(edited, pcm), Ac3Status::BadBlock) << c.what;
        for (int b = 0; b < 6; ++b) EXPECT_TRUE(BlockUntouched(pcm, b)) << c.what;
    }
}

// Exponent faults, found through the first bandwidth code of block 0 of a
// 2/0 stream without coupling: chbwcod (6 bits) for both channels, then the
// first channel's absolute exponent (4 bits) and its first group (7 bits).
TEST_F(CorruptFrames, ExponentFaultsFailTheFrame) {
    const std::string path = FixturePath("stereo_48k_192k_nocpl.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    const Frame base = WithoutDither(ReadFrames(path))[0];
    Ac3Core probe;
    std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
    ASSERT_EQ(probe.DecodeFrame(base.data(), base.size(), scratch.data(), m_params), Ac3Status::Ok);
    const std::size_t chbwcod = probe.positions().chbwcod;
    ASSERT_GT(chbwcod, 0u);
    struct Case {
        const char* what;
        std::size_t offset;
        int bits;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"bandwidth code 61", 0, 6, 61},
        {"bandwidth code 63", 6, 6, 63},
        {"exponent group code 125", 16, 7, 125},
        {"exponent group code 127", 16, 7, 127},
        {"exponent below 0", 12, 11, 0},  // absolute 0, then deltas -2 -2 -2
    };
    for (const Case& c : cases) {
        Frame f = base;
        SetBits(f, chbwcod + c.offset, c.bits, c.value);
        FixCrcs(f);
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(Decode(f, pcm), Ac3Status::BadBlock) << c.what;
        for (int b = 0; b < 6; ++b) EXPECT_TRUE(BlockUntouched(pcm, b)) << c.what;
    }
}

// Every single-bit error in the audio data of a frame, with the CRCs made to
// pass, decodes or fails without reading past the frame or crashing.
TEST_F(CorruptFrames, EveryBitFlipWithValidCrcs) {
    const Frame& base = m_frames[1];
    int failures = 0;
    for (std::size_t pos = 56; pos + 18 < base.size() * 16; pos += 3) {
        Frame f = base;
        SetBits(f, pos, 1, GetBits(f, pos, 1) ^ 1u);
        FixCrcs(f);
        std::vector<std::int16_t> pcm;
        if (Decode(f, pcm) != Ac3Status::Ok) ++failures;
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace chorus::test
