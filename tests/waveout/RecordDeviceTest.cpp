/*
 * Plays buffers through the recording device into a fresh temporary folder, then reads the WAVE
 * files back and compares their bytes and header fields with what was written. read_wave parses
 * the files by itself, with le for the numbers, so the device's output is checked against the
 * format and not against its own code. The devices are closed before their files are read. The
 * folder is removed after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "WaveTestSupport.h"

// The recording device plays like the null device and leaves what it played
// in a WAVE file per device, for tests that hear a whole program from outside.
namespace {

using namespace wavetest;
using platform::WaveResult;
namespace fs = std::filesystem;

// The header fields the tests compare and the sample bytes behind them. All zero and empty for a
// file that read_wave does not accept.
struct WaveFile {
    std::uint32_t riff_size = 0, data_size = 0, rate = 0;
    std::uint16_t format = 0, channels = 0, bits = 0, block_align = 0;
    std::vector<std::byte> data;
};

// Reads n bytes as a little-endian number, highest byte first: 80 BB with n = 2 gives BB, then
// BB80, which is 48000. The cast to uint8_t keeps a negative char from setting the upper bits. The
// caller makes sure that at + n lies within bytes.
std::uint32_t le(const std::vector<char>& bytes, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

// Accepts only the plain 44-byte header: a 16-byte fmt chunk at offset 12 with the data chunk
// straight after it at 36. Anything else, a missing file included, gives an empty WaveFile, so the
// comparisons fail without a read past the end.
WaveFile read_wave(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WaveFile w;
    if (bytes.size() < 44 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 8) != "WAVEfmt " ||
        std::string(bytes.data() + 36, 4) != "data")
        return w;
    w.riff_size = le(bytes, 4, 4);
    w.format = static_cast<std::uint16_t>(le(bytes, 20, 2));
    w.channels = static_cast<std::uint16_t>(le(bytes, 22, 2));
    w.rate = le(bytes, 24, 4);
    w.block_align = static_cast<std::uint16_t>(le(bytes, 32, 2));
    w.bits = static_cast<std::uint16_t>(le(bytes, 34, 2));
    w.data_size = le(bytes, 40, 4);
    // Takes everything up to the end of the file, not data_size bytes, so that comparing the two
    // sizes later is a real check.
    for (std::size_t i = 44; i < bytes.size(); ++i) w.data.push_back(static_cast<std::byte>(bytes[i]));
    return w;
}

struct RecordFixture : ::testing::Test {
    fs::path folder;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string, and
        // folder is set only afterwards.
        std::string pattern = (fs::temp_directory_path() / "orvex-record-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string device_name() const { return "record:" + (folder / "sound").string(); }
};

TEST_F(RecordFixture, KeepsWhatEachDevicePlayedInAFileOfItsOwn) {
    const platform::WaveFormat mono{22050, 1, 16};
    // Declared outside the block, so the buffers outlive both devices and are still there to
    // compare with the files.
    Buffers first(6, 441, kStereo16);   // 6 x 9.2 ms
    Buffers second(3, 220, mono);       // 3 x 10 ms
    Buffers unplayed(2, 48000, kStereo16);  // a second each: reset long before they end
    {
        Recorder recorder;
        platform::WaveOpen opened = platform::open_wave_device(device_name(), kStereo16, recorder.callback());
        ASSERT_EQ(opened.result, WaveResult::Ok) << opened.note;
        EXPECT_EQ(opened.device->backend(), "record");
        for (auto& h : first.headers) ASSERT_EQ(opened.device->write(h), WaveResult::Ok);
        ASSERT_EQ(opened.device->restart(), WaveResult::Ok);
        ASSERT_TRUE(recorder.wait_for(first.headers.size()));
        EXPECT_EQ(recorder.seen(), played(0, first.headers.size()));
        // The device is still running, so the first of these may have begun to play when reset
        // takes it back. Unfinished, it must leave no bytes in the file, whereas the capture
        // device keeps the frames played before a reset.
        for (auto& h : unplayed.headers) ASSERT_EQ(opened.device->write(h), WaveResult::Ok);
        ASSERT_EQ(opened.device->reset(), WaveResult::Ok);
        Recorder recorder2;
        // Opened under the same name while the first device is still open; each must still get its
        // own file.
        platform::WaveOpen other = platform::open_wave_device(device_name(), mono, recorder2.callback());
        ASSERT_EQ(other.result, WaveResult::Ok) << other.note;
        for (auto& h : second.headers) ASSERT_EQ(other.device->write(h), WaveResult::Ok);
        ASSERT_EQ(other.device->restart(), WaveResult::Ok);
        ASSERT_TRUE(recorder2.wait_for(second.headers.size()));
    }
    // Numbered in opening order (on from the process's earlier recordings).
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    // Takes the number after the last '-' and compares it as a number, since as text 10 would sort
    // before 9.
    const auto number = [](const fs::path& p) { return std::stoul(p.stem().string().substr(p.stem().string().rfind('-') + 1)); };
    std::sort(files.begin(), files.end(), [&](const fs::path& x, const fs::path& y) { return number(x) < number(y); });
    ASSERT_EQ(files.size(), 2u);

    const WaveFile a = read_wave(files[0]), b = read_wave(files[1]);
    EXPECT_EQ(a.data, first.concatenated(0, first.headers.size())) << "played buffers only, in order";
    EXPECT_EQ(a.data_size, a.data.size());
    // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 bytes of header, plus the
    // data.
    EXPECT_EQ(a.riff_size, a.data.size() + 36);
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.rate, 48000u);
    EXPECT_EQ(a.bits, 16);
    // 2 channels x 2 bytes.
    EXPECT_EQ(a.block_align, 4);
    EXPECT_EQ(b.data, second.concatenated(0, second.headers.size()));
    EXPECT_EQ(b.channels, 1);
    EXPECT_EQ(b.rate, 22050u);
}

TEST_F(RecordFixture, NeedsAPathItCanWrite) {
    Recorder recorder;
    // No path at all, an empty path, and a path in a folder that does not exist.
    for (const std::string& name : {std::string("record"), std::string("record:"),
                                   "record:" + (folder / "no-such-folder" / "sound").string()}) {
        SCOPED_TRACE(name);
        platform::WaveOpen opened = platform::open_wave_device(name, kStereo16, recorder.callback());
        EXPECT_EQ(opened.result, WaveResult::NoDevice);
        EXPECT_FALSE(opened.device);
        EXPECT_FALSE(opened.note.empty());
    }
    // The path is good here, so the sample rate of 4000 is what gets refused.
    EXPECT_EQ(platform::open_wave_device(device_name(), {4000, 2, 16}, recorder.callback()).result,
              WaveResult::BadFormat);
    EXPECT_TRUE(fs::is_empty(folder)) << "no file for a device that did not open";
}

}  // namespace
