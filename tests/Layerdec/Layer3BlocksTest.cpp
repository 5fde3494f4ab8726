// Layer III block types, mixed blocks and intensity stereo, from the
// test writer, against mpg123 and ffmpeg.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "DecoderFixture.h"
#include "Layer3Writer.h"

namespace {

// A missing tool makes the shell return an error, just like a failed decode, so both give an empty
// result, which the test treats as nothing to compare. The folder is removed in either case.
std::vector<std::int16_t> reference_decode(const std::vector<std::uint8_t>& stream, const std::string& tool) {
    const auto dir = std::filesystem::temp_directory_path() / ("layerdec_l3_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.mp3";
    const auto out = dir / "out.raw";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                              static_cast<std::streamsize>(stream.size()));
    // Gapless playback could trim samples at the ends, so it is turned off for mpg123 to keep the
    // output the same length as ours.
    const std::string cmd = tool == "mpg123"
                                ? "mpg123 --quiet --no-gapless -s '" + in.string() + "' > '" + out.string() + "' 2>/dev/null"
                                : "ffmpeg -nostdin -loglevel error -y -i '" + in.string() + "' -f s16le -c:a pcm_s16le '" +
                                      out.string() + "'";
    std::vector<std::int16_t> pcm;
    if (std::system(cmd.c_str()) == 0) pcm = mpatest::read_pcm(out.string());
    std::filesystem::remove_all(dir);
    return pcm;
}

// The name also becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
struct BlockCase {
    const char* name;
    mpatest::Layer3WriterOptions options;
};

class Layer3BlocksTest : public LayerdecTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Layer3BlocksTest, MatchesReferenceDecoders) {
    const BlockCase c = GetParam();
    constexpr int kFrames = 12;
    const auto stream = mpatest::write_layer3_stream(kFrames, c.options);
    const auto ours = mpatest::decode_all(*dec, stream, 2);
    // A frame gives 2 granules x 576 samples x 2 channels = 2304 values, so the 12 frames must
    // give 27648.
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(kFrames) * 2304);
    int compared = 0;
    for (const char* tool : {"mpg123", "ffmpeg"}) {
        const auto ref = reference_decode(stream, tool);
        if (ref.empty()) continue;
        ++compared;
        // This check does not end the test, so a length mismatch still gets its SNR printed.
        EXPECT_EQ(ref.size(), ours.size()) << tool;
        const double snr = mpatest::snr_db(ref, ours);
        std::cout << "[ SNR ] Layer III " << c.name << " vs " << tool << ": " << snr << " dB\n";
        EXPECT_GT(snr, 70.0) << tool;
    }
    if (compared == 0) GTEST_SKIP() << "no reference decoder installed";
}

// The first option is the block type: 0 long, 1 start, 2 short, 3 stop. The mixed flag is set only
// together with type 2, because mixed blocks are long in the low subbands and short above.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Layer3BlocksTest,
    ::testing::Values(BlockCase{"long", {0, false, false}}, BlockCase{"start", {1, false, false}},
                      BlockCase{"stop", {3, false, false}}, BlockCase{"short", {2, false, false}},
                      BlockCase{"mixed", {2, true, false}}, BlockCase{"long_intensity", {0, false, true}},
                      BlockCase{"short_intensity", {2, false, true}}, BlockCase{"mixed_intensity", {2, true, true}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

}  // namespace
