/*
 * Opens and queries devices by name and checks which result comes back: NoDevice for a name that
 * leads nowhere, BadFormat for a format that is refused, InUse for a second capture device and
 * Invalid for a missing callback. A failed open gives no device but does give a note. An empty
 * name is looked up in the WaveDevice setting. Devices close when their WaveOpen goes out of scope
 * or its device pointer is reset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "Settings.h"
#include "WaveTestSupport.h"

// Choosing a device by name, and the open results a caller must tell apart.
namespace {

using namespace wavetest;
using platform::WaveResult;

TEST(WaveDeviceChoice, OpenErrorsAreDistinguishable) {
    Recorder recorder;
    struct Case {
        const char* name;
        platform::WaveFormat format;
        WaveResult expected;
    };
    // One thing is wrong in each row: the NoDevice rows use a format that is accepted elsewhere,
    // and the BadFormat rows use names that open with kStereo16.
    const Case cases[] = {
        {"no-such-backend", kStereo16, WaveResult::NoDevice},
        {"alsa:hw:7,0", kStereo16, WaveResult::NoDevice},
        {"alsa:no_such_pcm", kStereo16, WaveResult::NoDevice},
        {"alsa:", kStereo16, WaveResult::NoDevice},
        {"null:extra", kStereo16, WaveResult::NoDevice},
        {"null", {48000, 9, 16}, WaveResult::BadFormat},
        {"null", {48000, 2, 24}, WaveResult::BadFormat},
        {"capture", {4000, 2, 16}, WaveResult::BadFormat},
        {"alsa:null", {48000, 0, 16}, WaveResult::BadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WaveOpen opened = platform::open_wave_device(c.name, c.format, recorder.callback());
        EXPECT_EQ(opened.result, c.expected) << opened.note;
        EXPECT_FALSE(opened.device);
        EXPECT_FALSE(opened.note.empty());
        // For a missing device the query must give the same answer as the open.
        if (c.expected == WaveResult::NoDevice) {
            EXPECT_EQ(platform::query_wave_format(c.name, c.format), c.expected);
        }
    }
    // Name and format are both good, so only the null callback can be the cause.
    EXPECT_EQ(platform::open_wave_device("null", kStereo16, nullptr).result, WaveResult::Invalid);
}

TEST(WaveDeviceChoice, ASecondCaptureOpenIsInUse) {
    Recorder recorder;
    platform::WaveOpen first = platform::open_wave_device("capture", kStereo16, recorder.callback());
    ASSERT_EQ(first.result, WaveResult::Ok);
    platform::WaveOpen second = platform::open_wave_device("capture", kStereo16, recorder.callback());
    EXPECT_EQ(second.result, WaveResult::InUse);
    EXPECT_FALSE(second.device);
    // Closing the first device, not the failed second open, is what frees the name for the third.
    first.device.reset();
    platform::WaveOpen third = platform::open_wave_device("capture", kStereo16, recorder.callback());
    EXPECT_EQ(third.result, WaveResult::Ok) << "free again once closed";
}

TEST(WaveDeviceChoice, EnvironmentNamesTheDeviceForAnEmptyName) {
    Recorder recorder;
    // The setting object lives only inside the lambda. The name is needed just while opening, and
    // the device must stay open and current after the setting object is gone.
    platform::WaveOpen opened = [&] {
        const platform::ScopedSetting device(platform::Setting::WaveDevice, "capture");
        return platform::open_wave_device("", kStereo16, recorder.callback());
    }();
    ASSERT_EQ(opened.result, WaveResult::Ok);
    EXPECT_EQ(opened.device->backend(), "capture");
    EXPECT_EQ(platform::current_capture_device(), opened.device.get());
}

TEST(WaveDeviceChoice, QueryAnswersWithoutKeepingTheDevice) {
    EXPECT_EQ(platform::query_wave_format("null", kStereo16), WaveResult::Ok);
    EXPECT_EQ(platform::query_wave_format("null", {96000, 2, 16}), WaveResult::Ok);
    EXPECT_EQ(platform::query_wave_format("null", {48000, 2, 32}), WaveResult::BadFormat);
    EXPECT_EQ(platform::query_wave_format("alsa:null", kStereo16), WaveResult::Ok);
    Recorder recorder;
    // Opening the same name right after a query must still work, with nothing left over from the
    // query.
    platform::WaveOpen opened = platform::open_wave_device("alsa:null", kStereo16, recorder.callback());
    EXPECT_EQ(opened.result, WaveResult::Ok) << opened.note;
    EXPECT_GE(platform::wave_device_count(), 1);
}

TEST(WaveDeviceChoice, ResultTextsDiffer) {
    std::set<std::string> texts;
    // The set drops duplicates, so two results sharing a text would leave fewer than six entries.
    for (WaveResult r : {WaveResult::Ok, WaveResult::NoDevice, WaveResult::InUse, WaveResult::BadFormat,
                         WaveResult::Invalid, WaveResult::DeviceError})
        texts.insert(platform::wave_result_text(r));
    EXPECT_EQ(texts.size(), 6u);
}

}  // namespace
