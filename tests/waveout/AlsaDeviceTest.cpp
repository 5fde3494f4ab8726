#include <gtest/gtest.h>

#include "WaveTestSupport.h"
#include "linux/WaveOutQueue.h"

// The ALSA backend against ALSA's "null" PCM, which every ALSA configuration
// defines and which needs no sound card: it takes frames as fast as they
// come. What a real card adds (pacing) cannot be tested without one.
namespace {

using namespace wavetest;
using platform::WaveDone;
using platform::WaveResult;

std::unique_ptr<platform::WaveDevice> open_alsa_null(Recorder& recorder, const platform::WaveFormat& format) {
    platform::WaveOpen opened = platform::open_wave_device("alsa:null", format, recorder.callback());
    EXPECT_EQ(opened.result, WaveResult::Ok) << opened.note;
    if (opened.device) {
        EXPECT_EQ(opened.device->backend(), "alsa");
    }
    return std::move(opened.device);
}

TEST(AlsaNullPcm, PlaysEveryBufferInOrder) {
    for (const platform::WaveFormat format : {platform::WaveFormat{48000, 2, 16}, platform::WaveFormat{44100, 6, 16},
                                              platform::WaveFormat{22050, 1, 8}}) {
        SCOPED_TRACE(format.channels);
        Recorder recorder;
        Buffers buffers(6, 1000, format);  // outlives the device
        auto device = open_alsa_null(recorder, format);
        ASSERT_TRUE(device);
        for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
        EXPECT_EQ(device->position(), 0u) << "opened paused";
        ASSERT_EQ(device->restart(), WaveResult::Ok);
        ASSERT_TRUE(recorder.wait_for(6));
        EXPECT_EQ(recorder.seen(), played(0, 6));
        EXPECT_EQ(device->position(), 6000u);
    }
}

TEST(AlsaNullPcm, PauseRestartAndResetKeepTheQueueWhole) {
    Recorder recorder;
    Buffers buffers(4, 2000, kStereo16);
    auto device = open_alsa_null(recorder, kStereo16);
    ASSERT_TRUE(device);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    ASSERT_EQ(device->pause(), WaveResult::Ok);
    const std::uint64_t held = device->position();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(device->position(), held);
    ASSERT_EQ(device->restart(), WaveResult::Ok);
    ASSERT_TRUE(recorder.wait_for(4));
    EXPECT_EQ(recorder.seen(), played(0, 4));
    EXPECT_EQ(device->position(), 8000u);

    // Reset while paused with buffers queued: all of them come back.
    ASSERT_EQ(device->pause(), WaveResult::Ok);
    for (auto& h : buffers.headers) ASSERT_EQ(device->write(h), WaveResult::Ok);
    ASSERT_EQ(device->reset(), WaveResult::Ok);
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 8u);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(seen[i], (Completion{i - 4, WaveDone::Returned, {}}));
    EXPECT_EQ(device->position(), 0u);
}

TEST(AlsaChannelOrder, MovesCentreAndLfeBehindTheRearPair) {
    // One 16-bit frame per layout; sample value = WAVE channel number.
    struct Case {
        unsigned channels;
        std::vector<std::uint16_t> alsa;
    };
    const Case cases[] = {
        {1, {0}},
        {2, {0, 1}},
        {4, {0, 1, 2, 3}},
        {5, {0, 1, 3, 4, 2}},              // FL FR FC BL BR -> FL FR RL RR FC
        {6, {0, 1, 4, 5, 2, 3}},           // FL FR FC LFE BL BR -> FL FR RL RR FC LFE
        {8, {0, 1, 4, 5, 2, 3, 6, 7}},     // 7.1, side pair last in both
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        std::vector<std::uint16_t> in(2 * c.channels), out(2 * c.channels);
        for (unsigned i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(i % c.channels + 100 * (i / c.channels));
        platform::reorder_for_alsa(reinterpret_cast<const std::byte*>(in.data()), reinterpret_cast<std::byte*>(out.data()),
                                   2, c.channels, 2);
        for (unsigned f = 0; f < 2; ++f)
            for (unsigned ch = 0; ch < c.channels; ++ch) EXPECT_EQ(out[f * c.channels + ch], c.alsa[ch] + 100 * f);
    }
    // 8-bit samples move the same way.
    const std::uint8_t in8[6] = {10, 11, 12, 13, 14, 15};
    std::uint8_t out8[6] = {};
    platform::reorder_for_alsa(reinterpret_cast<const std::byte*>(in8), reinterpret_cast<std::byte*>(out8), 1, 6, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(out8, out8 + 6), (std::vector<std::uint8_t>{10, 11, 14, 15, 12, 13}));
}

}  // namespace
