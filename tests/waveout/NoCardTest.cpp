#include <gtest/gtest.h>

#include "WaveTestSupport.h"

// Run with an ALSA configuration that defines no device (see CMakeLists.txt),
// as ALSA is on a machine without a sound card.
namespace {

using namespace wavetest;
using platform::WaveResult;

TEST(NoSoundCard, DefaultFallsBackToTheNullDeviceAndSaysWhy) {
    ASSERT_NE(std::getenv("ALSA_CONFIG_PATH"), nullptr);
    Recorder recorder;
    for (const char* name : {"", "default"}) {
        SCOPED_TRACE(name);
        Buffers buffers(1, 240, kStereo16);  // 5 ms, outlives the device
        platform::WaveOpen opened = platform::open_wave_device(name, kStereo16, recorder.callback());
        ASSERT_EQ(opened.result, WaveResult::Ok) << opened.note;
        EXPECT_EQ(opened.device->backend(), "null");
        EXPECT_NE(opened.note.find("ALSA device \"default\""), std::string::npos) << opened.note;
        EXPECT_NE(opened.note.find("null device"), std::string::npos) << opened.note;

        // It plays: the buffer comes back played.
        ASSERT_EQ(opened.device->write(buffers.headers[0]), WaveResult::Ok);
        ASSERT_EQ(opened.device->restart(), WaveResult::Ok);
        ASSERT_TRUE(recorder.wait_for(recorder.seen().size() + 1));
        EXPECT_EQ(opened.device->position(), 240u);
    }
    EXPECT_EQ(platform::query_wave_format("default", kStereo16), WaveResult::Ok);
    EXPECT_GE(platform::wave_device_count(), 1);
}

TEST(NoSoundCard, AskingForAlsaItselfSaysNoDevice) {
    Recorder recorder;
    platform::WaveOpen opened = platform::open_wave_device("alsa", kStereo16, recorder.callback());
    EXPECT_EQ(opened.result, WaveResult::NoDevice);
    EXPECT_FALSE(opened.device);
    EXPECT_NE(opened.note.find("default"), std::string::npos) << opened.note;
    EXPECT_EQ(platform::query_wave_format("alsa", kStereo16), WaveResult::NoDevice);
}

}  // namespace
