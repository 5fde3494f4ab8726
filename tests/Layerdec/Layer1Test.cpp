// Layer I: frames from the test writer, decoded by mpg123 and ffmpeg as the
// reference; up to three frames per call, never past the bytes handed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DecoderFixture.h"
#include "FrameWriter.h"

namespace {

constexpr std::size_t kFrameBytes = 384;

// The shell built-in succeeds just when it finds the command, and its output is discarded, so the
// exit status is the whole answer.
bool have_tool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Reference decode of `stream` by mpg123 or ffmpeg (raw s16 stereo).
std::vector<std::int16_t> reference(const std::vector<std::uint8_t>& stream, const std::string& tool) {
    // The process id keeps test processes that run at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("layerdec_l1_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.mp1";
    const auto out = dir / (tool + ".raw");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the decoder command opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                              static_cast<std::streamsize>(stream.size()));
    const std::string cmd =
        tool == "mpg123" ? "mpg123 --quiet -s '" + in.string() + "' > '" + out.string() + "'"
                         : "ffmpeg -nostdin -loglevel error -y -f mp3 -i '" + in.string() + "' -f s16le -c:a pcm_s16le '" +
                               out.string() + "'";
    // An empty result fails the caller's size check. As the caller has already found the tool, a
    // decoder that breaks counts as a failure and not as a reason to skip.
    if (std::system(cmd.c_str()) != 0) return {};
    auto pcm = mpatest::read_pcm(out.string());
    std::filesystem::remove_all(dir);
    return pcm;
}

// frames_per_call must divide the 30 frames of the test, since each call copies that many whole
// frames from the stream, and must not exceed 3, the room in the output buffer.
struct Layer1Case {
    int mode;
    int mode_extension;
    int frames_per_call;
};

class Layer1Test : public LayerdecTest, public ::testing::WithParamInterface<Layer1Case> {};

TEST_P(Layer1Test, MatchesReferenceDecoders) {
    const Layer1Case c = GetParam();
    constexpr int kFrames = 30;
    const auto stream = mpatest::write_layer1_stream(kFrames, c.mode, c.mode_extension);
    set(MpaParam::FrameBytes, static_cast<std::int32_t>(kFrameBytes * static_cast<std::size_t>(c.frames_per_call)));
    std::vector<std::int16_t> ours;
    std::vector<std::int16_t> pcm(1152 * 2);
    for (int f = 0; f < kFrames; f += c.frames_per_call) {
        const std::size_t bytes = kFrameBytes * static_cast<std::size_t>(c.frames_per_call);
        std::vector<std::uint16_t> buf(bytes / 2);
        std::memcpy(buf.data(), stream.data() + static_cast<std::size_t>(f) * kFrameBytes, bytes);
        ASSERT_EQ(dec->Decode(buf.data(), pcm.data()), 0);
        ours.insert(ours.begin() + static_cast<std::ptrdiff_t>(ours.size()), pcm.begin(),
                    pcm.begin() + 384 * 2 * c.frames_per_call);
    }
    // The first frame carries the synthesis history of earlier streams.
    ours.erase(ours.begin(), ours.begin() + 768);
    int compared = 0;
    for (const char* tool : {"mpg123", "ffmpeg"}) {
        if (!have_tool(tool)) continue;
        auto ref = reference(stream, tool);
        ASSERT_EQ(ref.size(), static_cast<std::size_t>(kFrames) * 768) << tool;
        // Our output has lost its first frame of 384 x 2 = 768 values, so the reference must lose
        // the same ones to stay aligned.
        ref.erase(ref.begin(), ref.begin() + 768);
        const double snr = mpatest::snr_db(ref, ours, kGain);
        std::cout << "[ SNR ] Layer I mode " << c.mode << " vs " << tool << ": " << snr << " dB\n";
        EXPECT_GT(snr, 70.0) << tool;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "neither mpg123 nor ffmpeg installed";
}

INSTANTIATE_TEST_SUITE_P(Streams, Layer1Test,
                         ::testing::Values(Layer1Case{0, 0, 1}, Layer1Case{0, 0, 3}, Layer1Case{1, 1, 3},
                                           Layer1Case{1, 0, 1}));

TEST_F(LayerdecTest, LayerOneDecodesOnlyWholeFramesHanded) {
    const auto stream = mpatest::write_layer1_stream(3, 0, 0);
    struct Case {
        std::int32_t declared;     // FrameBytes
        std::size_t garbage_from;  // bytes from here on are overwritten
        int expect_frames;
    };
    // A frame counts only if all its 384 bytes are declared: 1000 bytes hold two frames and 232
    // bytes of a third, and 771 hold two frames and 3 bytes.
    const Case cases[] = {
        {0, 1152, 1},                 // nothing declared: the first frame only
        {1152, 1152, 3},              // three whole frames
        {1152, 384, 1},               // a frame followed by garbage
        {1000, 1152, 2},              // the third frame is not wholly handed
        {384 * 2 + 3, 1152, 2},
    };
    for (const Case& c : cases) {
        auto bytes = stream;
        // Garbage from byte 384 starts with 0x80 and 0x87, which is no sync word, so decoding has
        // to stop after the first frame.
        for (std::size_t i = c.garbage_from; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        // The buffer holds exactly the declared bytes (or one frame).
        const std::size_t size = c.declared ? static_cast<std::size_t>(c.declared) : kFrameBytes;
        std::vector<std::uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<std::uint16_t> buf((size + 1) / 2);
        std::memcpy(buf.data(), exact.data(), size);
        set(MpaParam::FrameBytes, c.declared);
        // The fill value marks samples the decoder did not touch. The 16 extra ones reveal a write
        // past the end even when three frames fill the other 2304.
        std::vector<std::int16_t> pcm(1152 * 2 + 16, 0x5555);
        ASSERT_EQ(dec->Decode(buf.data(), pcm.data()), 0);
        const auto written = static_cast<std::ptrdiff_t>(768 * c.expect_frames);
        EXPECT_TRUE(std::all_of(pcm.begin() + written, pcm.end(), [](std::int16_t v) { return v == 0x5555; }))
            << c.declared << " " << c.garbage_from;
        // Looks at the last expected frame alone, so a decoder that stops one frame early fails
        // here although nothing was overwritten.
        EXPECT_TRUE(std::any_of(pcm.begin() + written - 768, pcm.begin() + written, [](std::int16_t v) { return v != 0x5555; }));
    }
}

}  // namespace
