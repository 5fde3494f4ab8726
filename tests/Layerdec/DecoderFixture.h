#pragma once
// The one decoder of the process, reset to its defaults for each test.
#include <gtest/gtest.h>

#include "IAudioDec.h"
#include "Layerdec.h"
#include "MpegAudioDecoder.h"
#include "MpaStream.h"

// Layers I/II output the downmix gain g = 0.8761006569293416 times the
// decoded channels; a one-channel stream is copied unscaled to both.
constexpr double kGain = 0.8761006569293416;

class LayerdecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(layerdec::create_decoder(&dec), 0);
        set(MpaParam::OutputMode, 2);
        set(MpaParam::ExtraChannel, 0);
        const std::int32_t map[6] = {0, 3, 1, 4, 5, 2};
        dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
        set(MpaParam::FrameBytes, 0);
        dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), nullptr);
    }
    void set(MpaParam id, std::int32_t v) { dec->SetParam(static_cast<std::int32_t>(id), &v); }
    // Skips the test when the fixtures are missing.
    std::vector<std::uint8_t> load(const std::string& name) {
        const std::string path = mpatest::fixture(name);
        auto data = path.empty() ? std::vector<std::uint8_t>{} : mpatest::read_file(path);
        return data;
    }

    IAudioDec* dec = nullptr;
};

#define REQUIRE_FIXTURE(data, name)                                              \
    do {                                                                         \
        if ((data).empty()) GTEST_SKIP() << "fixture missing: " << (name);       \
    } while (0)
