// Decodes third-party encoded files and compares the output with the
// reference decoders' output of the same files (mpg123 and ffmpeg).
#include <cmath>
#include <iostream>

#include "DecoderFixture.h"

namespace {

// Runs each listed MPEG audio file through the decoder and measures how closely the samples match
// two stored reference decodings. A Case names the file and the lowest signal-to-noise ratio
// accepted; the test body derives the reference names from it, evens out channel count and gain,
// drops the first frame on both sides and then compares. A missing input skips the case, while an
// empty reference fails it.
struct Case {
    const char* file;
    double min_snr_db;  // against both references
};


class ConformanceTest : public LayerdecTest, public ::testing::WithParamInterface<Case> {};

// Doubles each sample, so {5, -3} becomes {5, 5, -3, -3}, the layout our decoder gives for a
// one-channel stream.
std::vector<std::int16_t> to_stereo(const std::vector<std::int16_t>& mono) {
    std::vector<std::int16_t> out;
    out.reserve(mono.size() * 2);
    for (auto v : mono) out.push_back(v), out.push_back(v);
    return out;
}

TEST_P(ConformanceTest, MatchesReferenceDecoders) {
    const Case c = GetParam();
    const std::string name = c.file;
    const auto data = load(name);
    // Has to stand in the test body, because GTEST_SKIP returns from the function it is written
    // in.
    REQUIRE_FIXTURE(data, name);
    const auto frames = mpatest::split_frames(data);
    ASSERT_FALSE(frames.empty());
    const bool layer3 = frames[0].layer == 3;
    const bool mono = frames[0].channels == 1;
    // Only Layer I/II streams with more than one channel carry the downmix gain: a decoded 10000
    // comes out near 8761 there.
    const double gain = (layer3 || mono) ? 1.0 : kGain;
    auto ours = mpatest::decode_all(*dec, data, 2);
    // The synthesis history of Layers I/II lives on from earlier streams:
    // leave out the first frame.
    const std::size_t skip = static_cast<std::size_t>(frames[0].samples) * 2;
    ours.erase(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(skip));
    // "l3_lame_vbr_44k.mp3" gives "l3_lame_vbr_44k", and so "l3_lame_vbr_44k.mpg123.raw" as the
    // first reference.
    const std::string stem = name.substr(0, name.rfind('.'));
    for (const char* ref_name : {"mpg123", "ffmpeg"}) {
        auto ref = mpatest::read_pcm(mpatest::fixture(stem + "." + ref_name + ".raw"));
        ASSERT_FALSE(ref.empty()) << ref_name;
        if (mono) ref = to_stereo(ref);
        // Compares full lengths: ours has already lost its first frame, so skip is added back,
        // while ref is cut only afterwards.
        EXPECT_EQ(ref.size(), ours.size() + skip) << ref_name;
        // The clamp keeps the erase within a reference shorter than one frame.
        ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(std::min(skip, ref.size())));
        const double snr = mpatest::snr_db(ref, ours, gain);
        std::cout << "[ SNR ] " << name << " vs " << ref_name << ": " << snr << " dB\n";
        RecordProperty(std::string(ref_name) + "_snr_db", std::to_string(snr));
        // An EXPECT, so a miss against mpg123 still lets the ffmpeg comparison run.
        EXPECT_GE(snr, c.min_snr_db) << name << " vs " << ref_name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConformanceTest,
    ::testing::Values(Case{"l2_twolame_stereo_48k_224.mp2", 70}, Case{"l2_twolame_joint_44k_192.mp2", 70},
                      Case{"l2_twolame_mono_48k_96.mp2", 70}, Case{"l2_twolame_crc_44k_192.mp2", 70},
                      Case{"l2_twolame_stereo_24k_96.mp2", 70}, Case{"l2_twolame_joint_32k_64.mp2", 70},
                      Case{"l2_ffmpeg_stereo_44k_192.mp2", 70}, Case{"l2_ffmpeg_stereo_48k_64.mp2", 70},
                      Case{"l3_lame_cbr_stereo_44k_192.mp3", 70}, Case{"l3_lame_vbr_44k.mp3", 70},
                      Case{"l3_lame_mono_44k_64.mp3", 70}, Case{"l3_lame_joint_48k_128.mp3", 70},
                      Case{"l3_lame_ms_32k_128.mp3", 70}, Case{"l3_lame_joint_22k_64.mp3", 70},
                      Case{"l3_lame_joint_8k_16.mp3", 70}, Case{"l3_lame_crc_44k_128.mp3", 70},
                      Case{"l3_lame_joint_11k_32.mp3", 70}, 
                      // Quiet signal with short blocks: truncation of the PCM
                      // (the references round) bounds the SNR near 70 dB.
                      Case{"l3_lame_attacks_44k_128.mp3", 66}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "l3_lame_vbr_44k.mp3"
        // turns into "l3_lame_vbr_44k_mp3". Names must stay unique within the suite.
        std::string n = info.param.file;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
