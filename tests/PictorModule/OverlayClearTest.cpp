// Clearing the overlay: every buffer of the surface is filled with video
// black (Y 16, Cb and Cr 128) in the surface's own byte order and flipped,
// and a released overlay is left black.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Overlay.h"
#include "OverlayOutput.h"

namespace {

struct ClearCase {
    const char* name;
    bool yuy2;
    bool backBuffer;
    std::uint32_t width, height;
};

const ClearCase kClearCases[] = {
    {"Yuy2WithBackBuffer", true, true, 720, 576},
    {"UyvyWithBackBuffer", false, true, 352, 288},
    {"Yuy2WithoutBackBuffer", true, false, 64, 30},
    {"UyvyWithoutBackBuffer", false, false, 48, 16},
};

struct Flip {
    platform::OverlayFormat format;
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;  // rows packed, pitch removed
};

class OverlayClear : public ::testing::TestWithParam<ClearCase> {
protected:
    void SetUp() override {
        const ClearCase& c = GetParam();
        platform::OverlayDisplayConfig config;
        config.yuy2 = c.yuy2;
        config.backBuffer = c.backBuffer;
        platform::SetOverlayDisplayConfig(config);
        platform::SetOverlayFrameSink([this](const platform::OverlayFrame& f) {
            Flip flip{f.format, f.width, f.height, {}};
            for (std::uint32_t y = 0; y < f.height; ++y) {
                const std::uint8_t* row = f.bytes + static_cast<std::ptrdiff_t>(y) * f.pitch;
                flip.bytes.insert(flip.bytes.end(), row, row + 2 * f.width);
            }
            std::scoped_lock lock(m_mutex);
            m_flips.push_back(std::move(flip));
        });
    }
    void TearDown() override {
        platform::SetOverlayFrameSink({});
        platform::ResetOverlayDisplayConfig();
    }
    std::vector<Flip> TakeFlips() {
        std::scoped_lock lock(m_mutex);
        return std::exchange(m_flips, {});
    }

    std::mutex m_mutex;
    std::vector<Flip> m_flips;
};

// Every sample of a flipped frame is video black in its format.
void ExpectVideoBlack(const Flip& f, bool uyvy) {
    ASSERT_EQ(f.format, uyvy ? platform::OverlayFormat::Uyvy : platform::OverlayFormat::Yuy2);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < f.bytes.size(); ++i) {
        const bool luma = (i % 2 == 0) != uyvy;
        if (f.bytes[i] != (luma ? 16 : 128)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << f.bytes.size() << " bytes";
}

TEST_P(OverlayClear, EveryBufferIsFlippedAsVideoBlack) {
    const ClearCase& c = GetParam();
    orvex::pictor::OverlayOutput output;
    ASSERT_EQ(output.Create(c.width, c.height), 0u);
    ASSERT_EQ(output.Uyvy(), !c.yuy2);
    EXPECT_TRUE(TakeFlips().empty());  // creating alone shows nothing

    // Paint something that is not black into every buffer first.
    for (int i = 0; i < 2; ++i) {
        std::uint8_t* data = nullptr;
        std::int32_t pitch = 0;
        ASSERT_TRUE(output.Lock(data, pitch));
        for (std::uint32_t y = 0; y < c.height; ++y) std::fill(data + y * pitch, data + y * pitch + 2 * c.width, 0xEB);
        output.Unlock();
        output.Flip();
    }
    TakeFlips();

    ASSERT_TRUE(output.Clear());
    std::vector<Flip> cleared = TakeFlips();
    ASSERT_EQ(cleared.size(), c.backBuffer ? 2u : 1u);
    for (const Flip& f : cleared) {
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        ExpectVideoBlack(f, !c.yuy2);
    }

    output.Release();
    EXPECT_FALSE(output.Exists());
    std::vector<Flip> released = TakeFlips();
    ASSERT_FALSE(released.empty());
    ExpectVideoBlack(released.back(), !c.yuy2);  // what the window keeps is black
    EXPECT_FALSE(output.Clear());                // nothing left to clear
}

INSTANTIATE_TEST_SUITE_P(Surfaces, OverlayClear, ::testing::ValuesIn(kClearCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
